/*
 * Connects font code to the graphics layer through one shared renderer object. Glyph pixels are
 * written into a texture's own memory first and then sent on to the device, while text quads are
 * written straight into the vertex batch. The renderer also builds the overlay's font texture on
 * first use and remembers both its id and its record. FontRenderDevice_Install registers the
 * renderer and wraps the startup hook that frees textures, so that the remembered pair is dropped
 * whenever the texture table is emptied.
 */
#include "resources/font_render_device.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/primitives.h"
#include "graphics/texture.h"
#include "graphics/tpage_draw.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"
#include "resources/debug_overlay.h"
#include "resources/font_render.h"
#include "runner/startup.h"

namespace {

constexpr int32_t TRIANGLE_LIST = 4;

class DeviceFontRenderer final : public IFontRenderer {
public:
    int32_t CreateTexture(int32_t width, int32_t height) override {
        // Sizes outside 1 to the device's greatest side give -1, the id that means no texture to
        // the callers.
        if (width <= 0 || height <= 0 || width > D3DTexture_GetMaxSize() || height > D3DTexture_GetMaxSize()) return -1;
        return GR_Texture_Create(width, height, false);
    }

    void UploadRegion(int32_t texture, const uint8_t* pixels, int32_t pitch, int32_t x, int32_t y, int32_t width,
                      int32_t height) override {
        D3DTexture* record = GR_Texture_GetD3DTexture(texture);
        if (record == nullptr || record->memory == nullptr || pixels == nullptr) return;
        // Clips the rectangle to the texture. With x = -3 and width = 10, left is 0 and right is
        // 7, so seven columns are copied.
        int32_t left = std::max(x, 0), top = std::max(y, 0);
        int32_t right = std::min(x + width, record->Width()), bottom = std::min(y + height, record->Height());
        // Nothing is left after clipping, or a source row is too short. For right = 64 the pitch
        // must be at least 256 bytes, because each row is read up to its right edge.
        if (right <= left || bottom <= top || pitch < right * 4) return;
        // The source is the whole picture: the rectangle sits at the same place in both.
        size_t rowBytes = static_cast<size_t>(right - left) * 4u;
        size_t texturePitch = static_cast<size_t>(record->Width()) * 4u;
        for (int32_t row = top; row < bottom; ++row)
            std::memcpy(record->memory + static_cast<size_t>(row) * texturePitch + static_cast<size_t>(left) * 4u,
                        pixels + static_cast<size_t>(row) * static_cast<size_t>(pitch) + static_cast<size_t>(left) * 4u,
                        rowBytes);
        // Quads already queued on this texture read the old pixels otherwise.
        if (GR_Batch.texture == record) GR_D3D_FlushBatch();
        // A record with no device texture yet is set up instead of updated. Its memory already
        // holds the new pixels, so the copy above must come first.
        if (record->texture == nullptr && D3DTexture_OnDemand()) {
            SetupD3DTexture(record);
            return;
        }
        D3DTexture_UploadRegion(record, left, top, right - left, bottom - top);
    }

    void FreeTexture(int32_t texture) override {
        // Forgetting the id makes the next OverlayFontTexture call build the page again instead of
        // handing out a freed texture.
        if (texture == overlayTexture) overlayTexture = -1;
        GR_Texture_Free(texture);
    }

    bool TextureSize(int32_t texture, int32_t* width, int32_t* height) override {
        D3DTexture* record = GR_Texture_GetD3DTexture(texture);
        if (record == nullptr) return false;
        if (width != nullptr) *width = record->Width();
        if (height != nullptr) *height = record->Height();
        return true;
    }

    // A negative texture id asks for untextured vertices and passes a null record on. An id of 0
    // or more must have a record, otherwise the caller gets null and has nothing to fill.
    TextVertex* AllocVertices(int32_t texture, int32_t count) override {
        if (count <= 0) return nullptr;
        D3DTexture* record = nullptr;
        if (texture >= 0) {
            record = GR_Texture_GetD3DTexture(texture);
            if (record == nullptr) return nullptr;
        }
        return reinterpret_cast<TextVertex*>(
            GR_D3D_AllocVertices(TRIANGLE_LIST, record, static_cast<int32_t>(sizeof(TextVertex)), count));
    }
    void ReturnVertices(int32_t count) override {
        if (count > 0) GR_D3D_ReturnVertices(count);
    }
    void FlushBatch() override { GR_D3D_FlushBatch(); }
    float Depth() override { return GR_Transform.depth; }

    // Keeps the low 24 bits only: 0xFF123456 reads as 0x123456. Alpha travels separately through
    // DrawAlpha.
    uint32_t DrawColour() override { return Draw_GetColour() & 0xFFFFFFu; }
    float DrawAlpha() override { return Draw_GetAlpha(); }
    void SetDrawColourAndAlpha(uint32_t colour, float alpha) override {
        Draw_SetColour(colour);
        Draw_SetAlpha(alpha);
    }
    // Setting the hooks returns the previous set, so they are read by swapping in empty ones and
    // putting the old ones straight back. Nothing may draw between the two calls. An unset hook
    // counts as false.
    bool CornerIds() override {
        // The flag's owner is reached through the page drawing's hooks.
        TextureDrawHooks hooks = GR_Texture_SetDrawHooks(TextureDrawHooks{});
        GR_Texture_SetDrawHooks(hooks);
        return hooks.cornerIds != nullptr && hooks.cornerIds();
    }

    int32_t OverlayFontTexture() override {
        // Checking the id alone is not enough, since a slot can be taken by another texture. The
        // cached page is reused only while the slot still holds the same record.
        if (overlayTexture >= 0 && GR_Texture_GetD3DTexture(overlayTexture) == overlayRecord) return overlayTexture;
        // The built-in page is a blank of the picture's size: the glyph cells
        // come from the overlay's own coverage.
        std::vector<uint8_t> picture(static_cast<size_t>(DEBUG_OVERLAY_FONT_WIDTH) * DEBUG_OVERLAY_FONT_HEIGHT * 4u);
        DebugOverlay_FontPicture(picture.data());
        overlayTexture = GR_Texture_CreateFromImage(DEBUG_OVERLAY_FONT_WIDTH, DEBUG_OVERLAY_FONT_HEIGHT, picture.data(),
                                                    picture.size());
        overlayRecord = GR_Texture_GetD3DTexture(overlayTexture);
        // A page without a record is given up: its slot is freed and the id goes back to -1, so a
        // later call tries again.
        if (overlayRecord == nullptr) {
            if (overlayTexture >= 0) GR_Texture_Free(overlayTexture);
            overlayTexture = -1;
        }
        return overlayTexture;
    }

    // The texture table was emptied: the id and record are gone, and a new
    // texture may come to have either.
    void ForgetOverlayTexture() {
        overlayTexture = -1;
        overlayRecord = nullptr;
    }

private:
    int32_t overlayTexture = -1;
    D3DTexture* overlayRecord = nullptr;
};

DeviceFontRenderer g_renderer;

// The hook that was installed before ours; it stays null when there was none.
void (*g_freeTextures)() = nullptr;

void FreeTexturesAndForgetOverlay() {
    // The earlier hook runs first, because it does the actual freeing; the overlay page is
    // forgotten afterwards.
    if (g_freeTextures != nullptr) g_freeTextures();
    g_renderer.ForgetOverlayTexture();
}

}  // namespace

IFontRenderer* FontRenderDevice() {
    return &g_renderer;
}

void FontRenderDevice_Install() {
    Font_SetRenderer(&g_renderer);
    RunnerStartupHooks startup = Runner_StartupHooks();
    // A second install must not save our own function as the earlier hook, or
    // FreeTexturesAndForgetOverlay would call itself without end.
    if (startup.freeBackgroundsAndTextures != FreeTexturesAndForgetOverlay) {
        g_freeTextures = startup.freeBackgroundsAndTextures;
        startup.freeBackgroundsAndTextures = FreeTexturesAndForgetOverlay;
        Runner_SetStartupHooks(startup);
    }
}
