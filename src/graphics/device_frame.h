// The bracket of every frame that draws: scene begin with the lost-device
// test, scene end with its final flushes, present with the optional wait for
// the vertical blank, clearing the bound targets (with a quad-drawing variant
// for adapters that mishandle clears), and reading a pixel of the finished
// picture. Main thread only.
#pragma once

#include <cstdint>

struct FrameState {
    // 0 outside a scene, 1 inside.
    int32_t sceneDepth;
    // Microseconds the last end of frame spent presenting.
    int64_t presentDuration;
};
extern FrameState GR_Frame;

bool GR_D3D_StartFrame();
bool GR_D3D_EndFrame(bool present);
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
bool GR_D3D_Present();
// colour is an engine colour 0xAABBGGRR; flags bit 0 target, 1 depth, 2 stencil.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
void GR_D3D_InitFrameTiming();
// Engine colour with alpha in the top byte; 0 when the pixel cannot be read.
uint32_t GR_D3D_GetPixel(int32_t x, int32_t y);
// A pixel block (ARGB words, rows top to bottom, from MemoryManager_Alloc that
// the caller frees) of a rectangle of the current target, null when it cannot
// be read. targetWidth and targetHeight bound the rectangle.
uint32_t* GR_D3D_ReadTargetPixels(int32_t targetWidth, int32_t targetHeight, int32_t x, int32_t y, int32_t width,
                                  int32_t height);

// Engine colour (red low) and Direct3D colour (red in bits 16-23), alpha kept.
inline uint32_t GR_SwapRedBlue(uint32_t colour) {
    return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}
