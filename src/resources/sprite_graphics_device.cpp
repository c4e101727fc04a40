/*
 * Implements the sprite graphics interface on top of the GR_ drawing layer and plugs it into both
 * sides. Sprite code reaches the device through the installed object, while the texture layer
 * reaches sprites through a lookup hook. Bitmap draws choose between a texture-page entry and a
 * standalone texture by whether the frame's entry is null. The object has no fields of its own;
 * culling and projection state is read from the shared GR_Transform at each call.
 * SpriteGraphicsDevice_Install must run before sprites can draw through it.
 */
#include "resources/sprite_graphics_device.h"

#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "graphics/readback.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/texture_builtins.h"
#include "graphics/tpage_draw.h"
#include "graphics/transforms.h"
#include "resources/sprite_graphics.h"
#include "resources/sprite_table.h"
#include "resources/sprite_vector_draw.h"
#include "runner/instance.h"
#include "runner/sprite_queries.h"

namespace {

class DeviceSpriteGraphics final : public ISpriteGraphics {
public:
    bool Draw(SpriteFrameRef frame, float x, float y) override {
        // A non-null entry wins and the texture slot is then ignored, matching how CSprite::Frame
        // fills only one of the two. Most of the bitmap draws below repeat this choice.
        if (frame.entry != nullptr) return GR_TPage_Draw(frame.entry, x, y);
        return GR_Texture_Draw(frame.texture, x, y);
    }
    bool DrawExt(SpriteFrameRef frame, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                 uint32_t colour, float alpha) override {
        if (frame.entry != nullptr)
            return GR_TPage_DrawExt(frame.entry, xo, yo, x, y, xscale, yscale, angle, colour, alpha);
        return GR_Texture_DrawExt(frame.texture, xo, yo, x, y, xscale, yscale, angle, colour, alpha);
    }
    bool DrawPos(SpriteFrameRef frame, const float (&corners)[8], uint32_t colour, float alpha) override {
        // There is no texture fallback here, so the entry must not be null; CSprite::DrawPos
        // checks that before calling. The corners are x, y pairs in the order top-left, top-right,
        // bottom-right, bottom-left.
        return GR_TPage_DrawPos(frame.entry, corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                                corners[6], corners[7], colour, alpha);
    }
    bool DrawPart(SpriteFrameRef frame, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, float angle, uint32_t colour, float alpha) override {
        if (frame.entry != nullptr)
            return GR_TPage_DrawPart(frame.entry, left, top, width, height, x, y, xscale, yscale, angle, colour, alpha);
        return GR_Texture_DrawPart(frame.texture, left, top, width, height, x, y, xscale, yscale, angle, colour, alpha);
    }
    bool DrawGeneral(SpriteFrameRef frame, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, const uint32_t (&c)[4], float alpha) override {
        if (frame.entry != nullptr)
            return GR_TPage_DrawGeneral(frame.entry, left, top, width, height, x, y, xscale, yscale, angle, c[0], c[1],
                                        c[2], c[3], alpha);
        return GR_Texture_DrawGeneral(frame.texture, left, top, width, height, x, y, xscale, yscale, angle, c[0], c[1],
                                      c[2], c[3], alpha);
    }
    bool DrawTiled(SpriteFrameRef frame, float xo, float yo, float x, float y, float xscale, float yscale, bool htiled,
                   bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                   float alpha) override {
        if (frame.entry != nullptr)
            return GR_TPage_DrawTiled(frame.entry, xo, yo, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop,
                                      areaWidth, areaHeight, colour, alpha);
        return GR_Texture_DrawTiled(frame.texture, xo, yo, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop,
                                    areaWidth, areaHeight, colour, alpha);
    }

    bool DrawVector(const VectorSpriteData& data, int32_t frame, float xo, float yo, float x, float y, float xscale,
                    float yscale, float angle, uint32_t colour, float alpha) override {
        Vector_DrawFrame(data, frame, xo, yo, x, y, xscale, yscale, angle, colour, alpha);
        // Vector_DrawFrame's outcome is not looked at, so this answers true for every call.
        return true;
    }

    SpriteCullRect CullRect() override {
        // The clip rectangle is computed lazily. Reading clip without this step could cull sprites
        // against a rectangle from before the last transform change.
        if (GR_Transform.clipDirty) GR_D3D_ComputeClipRect();
        const int32_t* c = GR_Transform.clip;
        return {c[0], c[1], c[2], c[3]};
    }
    bool OrthoFlag() override { return GR_Transform.orthographic2D; }
    // A current target of -1 for slot 0 means that no surface is bound there.
    bool SurfaceTarget() override { return Surface_CurrentTarget(0) != -1; }
    bool Mode3D() override { return GR_Transform.mode3D; }
    float DrawAlpha() override { return GR_Texture_DrawAlpha(); }

    int32_t TextureFromBitmap(const SpriteBitmap& bitmap) override {
        if (bitmap.pixels == nullptr || bitmap.width <= 0 || bitmap.height <= 0) return -1;
        // The size is in bytes, at four per pixel: a 64 by 32 bitmap gives 8192. Both sides are
        // widened to size_t before multiplying, so large bitmaps do not overflow 32-bit
        // arithmetic.
        return GR_Texture_CreateFromImage(bitmap.width, bitmap.height, reinterpret_cast<const uint8_t*>(bitmap.pixels),
                                          static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 4u);
    }
    void TexturePreload(int32_t texture) override { GR_Texture_Preload(texture); }
    void TextureFree(int32_t texture) override { GR_Texture_Free(texture); }
    // Reads an entry's source rectangle back from its texture page. Each failure returns before
    // the output vector is touched, so the caller's earlier contents survive a false result.
    bool ReadEntryPixels(const uint8_t* entry, std::vector<uint32_t>* pixels) override {
        if (entry == nullptr || pixels == nullptr) return false;
        D3DTexture* record = GR_Texture_GetD3DTexture(TPage_Word(entry, TPAGE_PAGE));
        int32_t w = TPage_Word(entry, TPAGE_W), h = TPage_Word(entry, TPAGE_H);
        if (record == nullptr || w <= 0 || h <= 0) return false;
        uint32_t* block =
            GR_D3D_ReadTexturePixels(record, TPage_Word(entry, TPAGE_X), TPage_Word(entry, TPAGE_Y), w, h);
        if (block == nullptr) return false;
        // The block belongs to this function once returned. assign replaces whatever the vector
        // held with w * h pixels, and the block is then released through the memory manager; every
        // later exit added here must free it too.
        pixels->assign(block, block + static_cast<size_t>(w) * static_cast<size_t>(h));
        MemoryManager_Free(block);
        return true;
    }
};

// Has static lifetime, so the pointer given to SpriteGraphics_Install stays valid while the
// program runs. It is separate from the g_graphics pointer in sprite_draw.cpp, as both sit in
// unnamed namespaces.
DeviceSpriteGraphics g_graphics;

// Answers the texture layer's question of which texture a sprite frame uses. Only Found writes to
// value; for a missing, vector or skeleton sprite it is left alone, so callers must test the
// result first.
TextureLookup SpriteTexture(int32_t index, int32_t frame, CInstance* self, int64_t* value) {
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return TextureLookup::Missing;
    if (sprite->m_kind == SPRITE_KIND_VECTOR) return TextureLookup::Vector;
    if (sprite->m_kind == SPRITE_KIND_SKELETON) return TextureLookup::Skeleton;
    // A negative frame asks for the instance's current image. The index is fractional and gets
    // floored, so 2.7 selects frame 2; without an instance frame 0 is used.
    if (frame < 0) frame = self != nullptr ? static_cast<int32_t>(std::floor(self->m_imageIndex)) : 0;
    *value = sprite->GetTexture(frame);
    return TextureLookup::Found;
}

}  // namespace

ISpriteGraphics* SpriteGraphicsDevice() {
    return &g_graphics;
}

void SpriteGraphicsDevice_Install() {
    SpriteGraphics_Install(&g_graphics);
    // Setting empty hooks serves to fetch the ones in place. Only spriteTexture is replaced before
    // the set is put back, so hooks registered by others are kept. Between the two calls no hooks
    // are installed, so nothing should look up a resource texture there.
    TextureResourceHooks hooks = GR_Texture_SetResourceHooks(TextureResourceHooks{});
    hooks.spriteTexture = SpriteTexture;
    GR_Texture_SetResourceHooks(hooks);
}
