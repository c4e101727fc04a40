// Tint black for skeleton slots with a dark colour: each texel becomes the
// light colour where the texture is white and the dark colour where it is
// black (light x texture + dark x (1 - texture)), alpha texture x light.
// Drawn by a program of our own, outside the vertex batch. Main thread only.
#pragma once

#include <cstdint>

struct TintVertex {
    float x, y, z;
    uint32_t light;  // Direct3D ARGB
    float u, v;
    uint32_t dark;  // Direct3D ARGB, alpha unused
};
static_assert(sizeof(TintVertex) == 28);

// True when the device can draw tinted vertices now (it runs programs and no
// game shader is in use, which then draws the slot as it is).
bool SkeletonTint_Ready();
// Draws a triangle list on a texture (-1: none) with the current render
// states and transform; the batch is flushed first.
void SkeletonTint_Draw(int32_t texture, const TintVertex* vertices, int32_t count);
