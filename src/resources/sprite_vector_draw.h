// Drawing vector sprite frames through the device (vertex batch, render-state
// cache, stencil).
#pragma once

#include <cstdint>

#include "resources/sprite_vector.h"

struct VectorDrawStats {
    int32_t triangles = 0;
    int32_t fringeTriangles = 0;
};

// translate(-origin / 0.05) * scale(0.05 * scales) * rotate-z(angle degrees)
// * translate(x, y), for row vectors.
void Vector_WorldMatrix(float xOrigin, float yOrigin, float x, float y, float xscale, float yscale, float angle,
                        Matrix4* out);
// Draws one frame (wrapped into the frame count); colour is an engine colour.
VectorDrawStats Vector_DrawFrame(const VectorSpriteData& data, int32_t frame, float xOrigin, float yOrigin, float x,
                                 float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
