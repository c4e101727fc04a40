/*
 * Plugs the texture table, surfaces and read-back into the hook tables of the layers around them.
 * Small adapters give the texture functions the signatures those tables ask for, and
 * Textures_InstallHooks puts them in place, starting with the device callouts. Two hooks are
 * chained rather than replaced: vertex buffer queries go on to the earlier buffer graphics, and
 * the earlier background cleanup runs before the textures are freed. Both remember their
 * predecessor in static storage and are guarded, so installing twice does not chain them to
 * themselves.
 */
#include "graphics/texture_hooks.h"

#include <cstring>

#include "core/hook_table.h"
#include "core/memory_manager.h"
#include "data/buffer/buffer_graphics.h"
#include "graphics/d3d_device.h"
#include "graphics/primitives.h"
#include "graphics/readback.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/texture_builtins.h"
#include "graphics/tpage_draw.h"
#include "graphics/window_builtins.h"
#include "runner/chunk_readers.h"
#include "runner/startup.h"

extern const uint8_t GR_BuiltinImageTable[];
extern const size_t GR_BuiltinImageTableSize;

namespace {

void SetEmbeddedTextures() {
    D3DTexture_SetEmbeddedTable(GR_BuiltinImageTable, GR_BuiltinImageTableSize);
}

// Zero and negative byte counts become 0. Cast directly, -1 would turn into the largest size_t and
// describe an enormous image.
int CreateTextureFromImage(int width, int height, const uint8_t* pixels, int bytes) {
    return GR_Texture_CreateFromImage(width, height, pixels, bytes > 0 ? static_cast<size_t>(bytes) : 0u);
}

D3DTexture* TextureRecord(int slot) {
    return GR_Texture_GetD3DTexture(slot);
}

void FreeTexture(int slot) {
    GR_Texture_Free(slot);
}

void PopAllRenderTargets() {
    GR_D3D_PopAllRenderTargets();
    // The device's targets are back to the frame's own; a surface stack left
    // behind by an unbalanced frame would otherwise restore stale views.
    Surface_ClearStack();
}

void PushRenderTarget() {
    GR_D3D_PushRenderTarget();
}

void PopRenderTarget() {
    GR_D3D_PopRenderTarget();
}

int LoadTexture(const uint8_t* bytes, size_t size, bool scaled) {
    return GR_Texture_LoadFromGameData(bytes, size, scaled);
}

// Surface transfers of the buffer builtins; vertex buffers stay with
// whatever was installed before.
class SurfaceBufferGraphics final : public IBufferGraphics {
public:
    IBufferGraphics* previous = nullptr;

    // The leading :: picks the global function. Without it the call would find this member again
    // and recurse without end.
    bool Surface_Exists(int32_t surface) override { return ::Surface_Exists(surface); }
    int32_t Surface_GetWidth(int32_t surface) override { return ::Surface_GetWidth(surface); }
    int32_t Surface_GetHeight(int32_t surface) override { return ::Surface_GetHeight(surface); }
    // Copies the whole surface into the caller's memory, which must hold width x height x 4 bytes:
    // 8192 for a 64 x 32 surface. On false nothing has been written there.
    bool Surface_ReadPixels(int32_t surface, uint32_t* pixels) override {
        CSurface* s = Surface_Find(surface);
        if (s == nullptr || pixels == nullptr) return false;
        // The grabbed block belongs to this method, so it is freed once copied.
        uint32_t* block = Surface_GrabPixels(surface, 0, 0, s->width, s->height);
        if (block == nullptr) return false;
        // Both sides are widened before multiplying, so the byte count is not worked out in 32-bit
        // int.
        std::memcpy(pixels, block, static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * 4u);
        MemoryManager_Free(block);
        return true;
    }
    // Overwrites the surface from its top left corner at full size, so pixels must cover width x
    // height values. It needs the surface and its texture record; either one missing gives false.
    bool Surface_WritePixels(int32_t surface, const uint32_t* pixels) override {
        CSurface* s = Surface_Find(surface);
        D3DTexture* record = Surface_GetRecord(surface);
        if (s == nullptr || record == nullptr || pixels == nullptr) return false;
        GR_D3D_WriteTexturePixels(pixels, record, 0, 0, s->width, s->height);
        return true;
    }
    // Passed on to the object that was installed earlier; with none there, the answer is false and
    // out is not touched.
    bool VertexBuffer_Get(int32_t index, BufferVertexSource* out) override {
        return previous != nullptr && previous->VertexBuffer_Get(index, out);
    }
};

// Installed by address, so it has to live as long as the program.
SurfaceBufferGraphics g_bufferGraphics;

void (*g_previousFreeBackgrounds)() = nullptr;

// The earlier cleanup goes first, while the texture table is still filled, in case it looks at
// texture ids. The table is emptied last.
void FreeBackgroundsAndTextures() {
    if (g_previousFreeBackgrounds != nullptr) g_previousFreeBackgrounds();
    GR_Texture_FreeAll();
}

// Read-back builtins are registered with the surface rows.
void RegisterSurfaceAndReadbackFunctions() {
    GR_RegisterSurfaceFunctions();
    GR_RegisterReadbackFunctions();
}

// The user primitive's textures: slots of the table, and texture-page
// entries given out by sprite_get_texture and its kin.
bool PrimitiveSlotExists(int32_t slot) {
    return GR_Texture_Exists(slot);
}
D3DTexture* PrimitiveSlotTexture(int32_t slot) {
    return GR_Texture_GetD3DTexture(slot);
}
// Describes an entry in page pixels, with the slot's own size for scaling. A plain slot handle has
// no entry and gives false, as does anything that resolves to -1; out is written only after both
// checks.
bool PrimitivePageEntryOf(intptr_t handle, PrimitivePageEntry* out) {
    uint8_t* entry = nullptr;
    const int32_t slot = GR_Texture_Resolve(handle, &entry);
    const TextureSlot* page = slot >= 0 ? GR_Texture_Slot(slot) : nullptr;
    if (entry == nullptr || page == nullptr) return false;
    out->x = TPage_Word(entry, TPAGE_X);
    out->y = TPage_Word(entry, TPAGE_Y);
    out->uScale = TPage_Word(entry, TPAGE_CROP_W);
    out->vScale = TPage_Word(entry, TPAGE_CROP_H);
    out->slot = slot;
    out->pageWidth = page->width;
    out->pageHeight = page->height;
    return true;
}

}  // namespace

// The lambda assigns only the fields named here. Adapters stand in where a texture function takes
// an int64_t id or where more than one call is needed.
void Textures_InstallCallouts() {
    Hooks_Change(GR_Callouts, GR_SetGraphicsCallouts, [](GraphicsCallouts& c) {
        c.setTexture = GR_D3D_BindTextureRecord;
        c.setTextureBlendingState = GR_D3D_SetTextureBlendingStageState;
        c.clearTextureTable = GR_Texture_ClearTable;
        c.createTextureFromImage = CreateTextureFromImage;
        c.textureRecord = TextureRecord;
        c.freeTexture = FreeTexture;
        c.freeAllSurfaces = Surface_FreeAll;
        c.popAllRenderTargets = PopAllRenderTargets;
        c.renderTargetStackDepth = GR_D3D_RenderTargetDepth;
        c.pushRenderTarget = PushRenderTarget;
        c.popRenderTarget = PopRenderTarget;
    });
}

// Runs the same registrations, in the same order, as the two family callbacks set in
// Textures_InstallHooks taken one after the other.
void GR_RegisterTextureSurfaceFunctions() {
    GR_RegisterTextureFunctions();
    GR_RegisterSurfaceFunctions();
    GR_RegisterReadbackFunctions();
}

void Textures_InstallHooks() {
    Textures_InstallCallouts();

    Hooks_Change(GameData_ChunkReaderHooks, GameData_SetChunkReaderHooks,
                 [](ChunkReaderHooks& chunks) { chunks.loadTexture = LoadTexture; });

    PrimitiveTextureLookup primitives;
    primitives.exists = PrimitiveSlotExists;
    primitives.texture = PrimitiveSlotTexture;
    primitives.pageEntry = PrimitivePageEntryOf;
    Draw_SetPrimitiveTextureLookup(primitives);

    // On a second call the installed object is already this one. Saving it as its own predecessor
    // would make VertexBuffer_Get call itself for ever.
    if (BufferGraphics() != &g_bufferGraphics) {
        g_bufferGraphics.previous = BufferGraphics();
        BufferGraphics_Install(&g_bufferGraphics);
    }

    Hooks_Change(Runner_StartupHooks, Runner_SetStartupHooks, [](RunnerStartupHooks& startup) {
        startup.setEmbeddedTextures = SetEmbeddedTextures;
        // The same guard for the cleanup chain: storing FreeBackgroundsAndTextures as its own
        // predecessor would recurse at shutdown.
        if (startup.freeBackgroundsAndTextures != FreeBackgroundsAndTextures) {
            g_previousFreeBackgrounds = startup.freeBackgroundsAndTextures;
            startup.freeBackgroundsAndTextures = FreeBackgroundsAndTextures;
        }
    });

    // The texture and surface builtins are rows of the graphics family.
    Hooks_Change(Graphics_SetFamilyHooks, [](GraphicsFamilyHooks& family) {
        family.registerTextureFunctions = GR_RegisterTextureFunctions;
        family.registerSurfaceFunctions = RegisterSurfaceAndReadbackFunctions;
    });

    // Page drawing takes the draw alpha the primitives keep.
    Hooks_Change(GR_Texture_SetDrawHooks, [](TextureDrawHooks& draw) { draw.drawAlpha = Draw_GetAlpha; });
}
