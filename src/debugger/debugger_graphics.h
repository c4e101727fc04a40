// What the debugger reads from the graphics device: a texture's pixels and
// the drawing state. The device belongs to the main thread; a request served
// by the background poll gets no pixels.
#pragma once

#include <cstdint>

// The pixels of a texture slot (a surface's: read from its render target),
// 32-bit words row after row; false when there is no device, no such
// texture, or the caller is not the main thread.
bool Debug_ReadTexturePixels(int32_t slot, bool surface, uint32_t** pixels, int32_t* width, int32_t* height);
void Debug_FreePixels(uint32_t* pixels);
// The drawing state source of the state reply.
bool Debug_DrawState(uint32_t renderStates[32], uint32_t* colour, uint32_t* alpha, uint32_t* mode3D);
