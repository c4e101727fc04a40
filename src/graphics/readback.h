// Pixels back from the device: the screen (the current target of slot 0),
// surfaces and texture records, copies between surfaces, and the screen
// builtins. Pixel blocks are 32-bit words 0xAARRGGBB (bytes blue, green, red,
// alpha), rows top to bottom, width x 4 bytes each, from MemoryManager_Alloc;
// the caller frees them. Every read flushes the vertex batch first.
#pragma once

#include <cstdint>

struct D3DTexture;

// The current target of slot 0, clipped to the screen and to the target;
// the clipped size comes back in *width and *height. Null when nothing is left.
uint32_t* GR_D3D_ReadScreenPixels(int32_t screenWidth, int32_t screenHeight, int32_t x, int32_t y, int32_t* width,
                                  int32_t* height);
// A zero-filled block of width x height with the part inside the texture filled.
uint32_t* GR_D3D_ReadTexturePixels(D3DTexture* record, int32_t x, int32_t y, int32_t width, int32_t height);
uint32_t* GR_D3D_CopyTexturePixels(D3DTexture* record, int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_WriteTexturePixels(const uint32_t* pixels, D3DTexture* record, int32_t x, int32_t y, int32_t width,
                               int32_t height);
void GR_D3D_CopyTextureRegion(D3DTexture* destination, int32_t x, int32_t y, D3DTexture* source, int32_t sourceX,
                              int32_t sourceY, int32_t width, int32_t height);

// Red and blue exchanged in every pixel (device order to PNG order and back).
void Readback_SwapRedBlue(uint32_t* pixels, int64_t count);

// Maps room coordinates to the window through the view being drawn; the draw
// pass installs it, until then room and window coincide.
struct ReadbackHooks {
    void (*roomToWindow)(float* x, float* y) = nullptr;
};
ReadbackHooks Readback_SetHooks(const ReadbackHooks& hooks);

// screen_save, screen_save_part, draw_getpixel, draw_getpixel_ext.
void GR_RegisterReadbackFunctions();
