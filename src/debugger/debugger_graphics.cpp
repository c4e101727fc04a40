/*
 * Copies a texture's pixels into a memory block for the debugger and takes a snapshot of the
 * drawing state. The caller owns the block and returns it through Debug_FreePixels.
 */
#include "debugger/debugger_graphics.h"

#include <cmath>

#include "core/memory_manager.h"
#include "debugger/debugger_link.h"
#include "graphics/d3d_device.h"
#include "graphics/primitives.h"
#include "graphics/readback.h"
#include "graphics/render_state_cache.h"
#include "graphics/texture.h"
#include "graphics/transforms.h"
#include "graphics/vertex_batch.h"

bool Debug_ReadTexturePixels(int32_t slot, bool surface, uint32_t** pixels, int32_t* width, int32_t* height) {
    *pixels = nullptr;
    if (Debug_BackgroundPollRunning() || GR_D3D_Device() == nullptr) return false;
    // Draws still waiting in the batch would be missing from the pixels read below.
    GR_D3D_FlushBatch();
    D3DTexture* record = GR_Texture_GetD3DTexture(slot);
    if (record == nullptr) return false;
    *width = record->Width();
    *height = record->Height();
    *pixels = surface ? GR_D3D_ReadTexturePixels(record, 0, 0, *width, *height)
                      : GR_D3D_CopyTexturePixels(record, 0, 0, *width, *height);
    return *pixels != nullptr;
}

void Debug_FreePixels(uint32_t* pixels) {
    MemoryManager_Free(pixels);
}

bool Debug_DrawState(uint32_t renderStates[32], uint32_t* colour, uint32_t* alpha, uint32_t* mode3D) {
    // States are numbered from 1, so element 0 holds state 1 and element 31 holds state 32.
    for (int i = 0; i < 32; ++i)
        renderStates[i] = g_RenderStateCache.GetRenderState(i + 1);
    *colour = Draw_GetColour();
    // Clamped before scaling, so the result stays within 0 to 255; 0.5 becomes 128.
    float a = Draw_GetAlpha();
    *alpha = static_cast<uint32_t>(std::lround(std::fmin(std::fmax(a, 0.0f), 1.0f) * 255.0f));
    *mode3D = GR_Transform.mode3D ? 1u : 0u;
    return true;
}
