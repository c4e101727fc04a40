// What sprites need of the graphics device: texture-page drawing of one
// frame, the few pieces of render state that decide culling, and textures
// made from frame bitmaps. The device layer installs its implementation;
// until then (and in tests that install nothing) nothing is drawn and no
// texture can be made.
#pragma once

#include <cstdint>
#include <vector>

#include "resources/sprite.h"

// Culling rectangle in room coordinates, edges inclusive.
struct SpriteCullRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

class ISpriteGraphics {
public:
    virtual ~ISpriteGraphics() = default;

    // Each draw answers false when it drew nothing. Angles are radians.
    virtual bool Draw(SpriteFrameRef /*frame*/, float /*x*/, float /*y*/) { return false; }
    virtual bool DrawExt(SpriteFrameRef /*frame*/, float /*xo*/, float /*yo*/, float /*x*/, float /*y*/,
                         float /*xscale*/, float /*yscale*/, float /*angle*/, uint32_t /*colour*/, float /*alpha*/) {
        return false;
    }
    // The frame's top-left, top-right, bottom-right and bottom-left corners.
    virtual bool DrawPos(SpriteFrameRef /*frame*/, const float (&/*corners*/)[8], uint32_t /*colour*/,
                         float /*alpha*/) {
        return false;
    }
    virtual bool DrawPart(SpriteFrameRef /*frame*/, float /*left*/, float /*top*/, float /*width*/, float /*height*/,
                          float /*x*/, float /*y*/, float /*xscale*/, float /*yscale*/, float /*angle*/,
                          uint32_t /*colour*/, float /*alpha*/) {
        return false;
    }
    virtual bool DrawGeneral(SpriteFrameRef /*frame*/, float /*left*/, float /*top*/, float /*width*/, float /*height*/,
                             float /*x*/, float /*y*/, float /*xscale*/, float /*yscale*/, float /*angle*/,
                             const uint32_t (&/*colours*/)[4], float /*alpha*/) {
        return false;
    }
    virtual bool DrawTiled(SpriteFrameRef /*frame*/, float /*xo*/, float /*yo*/, float /*x*/, float /*y*/,
                           float /*xscale*/, float /*yscale*/, bool /*htiled*/, bool /*vtiled*/, float /*areaLeft*/,
                           float /*areaTop*/, float /*areaWidth*/, float /*areaHeight*/, uint32_t /*colour*/,
                           float /*alpha*/) {
        return false;
    }

    // One vector frame; angle in degrees.
    virtual bool DrawVector(const VectorSpriteData& /*data*/, int32_t /*frame*/, float /*xo*/, float /*yo*/,
                            float /*x*/, float /*y*/, float /*xscale*/, float /*yscale*/, float /*angle*/,
                            uint32_t /*colour*/, float /*alpha*/) {
        return false;
    }

    // The culling rectangle, recomputed first when it is out of date.
    virtual SpriteCullRect CullRect() { return {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2}; }
    // The 2-D orthographic projection flag.
    virtual bool OrthoFlag() { return false; }
    // A surface is the render target of slot 0.
    virtual bool SurfaceTarget() { return false; }
    virtual bool Mode3D() { return false; }
    // The current draw alpha.
    virtual float DrawAlpha() { return 1.0f; }

    // A texture slot made from the bitmap, -1 when none can be made.
    virtual int32_t TextureFromBitmap(const SpriteBitmap& /*bitmap*/) { return -1; }
    virtual void TexturePreload(int32_t /*texture*/) {}
    virtual void TextureFree(int32_t /*texture*/) {}
    // The source rectangle of an entry read back from its page, row after
    // row; false when it cannot be read.
    virtual bool ReadEntryPixels(const uint8_t* /*entry*/, std::vector<uint32_t>* /*pixels*/) { return false; }
};

// The installed implementation; never null. Passing null restores the default.
ISpriteGraphics* SpriteGraphics();
void SpriteGraphics_Install(ISpriteGraphics* graphics);
