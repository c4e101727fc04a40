/*
 * Moves pixel rectangles between the device and main memory, for textures, surfaces and the
 * scripts' screenshots and pixel queries. A read flushes the vertex batch, clips the rectangle,
 * allocates a block and fills it from the device or, for an ordinary texture, from the record's
 * memory copy. Writes and region copies clip in the same way, then upload to the device texture
 * and mark the record as changed. Screenshots pass the block on through a red and blue swap to the
 * PNG writer and free it. The only state held here is the hook that maps room to window
 * coordinates.
 */
#include "graphics/readback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/d3d_device.h"
#include "graphics/device_frame.h"
#include "graphics/png_write.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/vertex_batch.h"
#include "script/builtin_registry.h"
#include "script/value_getters.h"

namespace {

ReadbackHooks g_hooks;

// The factors are widened before they are multiplied, so with a 64-bit size_t a block above 2 GB
// is not computed in overflowing 32-bit arithmetic. The caller owns the block and gives it back
// with MemoryManager_Free.
uint32_t* NewBlock(int32_t width, int32_t height) {
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;
    return static_cast<uint32_t*>(MemoryManager_Alloc(bytes, __FILE__, __LINE__, true));
}

// Reads a rectangle (inside the record) into out, rows width words apart.
// Render targets are read through the device; other records from their
// memory copy.
bool ReadRecord(D3DTexture* record, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (record->renderTarget) {
        if (device == nullptr || record->texture == nullptr) return false;
        // ReadPixels names no source and reads the current target, so the record has to be bound
        // for the moment. What was bound is noted first; if the record is already the target,
        // nothing is switched or restored.
        gfx::DeviceTexture* savedTarget = device->GetRenderTarget(0);
        gfx::DeviceSurface* savedDepth = device->GetDepthStencilSurface();
        gfx::Viewport savedViewport;
        device->GetViewport(&savedViewport);
        bool switched = savedTarget != record->texture;
        if (switched && !device->SetRenderTarget(0, record->texture)) return false;
        bool ok = device->ReadPixels(x, y, width, height, out);
        if (switched) {
            // The order matters: in Direct3D 9 setting a render target resets the viewport to the
            // whole target, so the saved viewport has to go back last.
            device->SetRenderTarget(0, savedTarget);
            device->SetDepthStencilSurface(savedDepth);
            device->SetViewport(savedViewport);
        }
        return ok;
    }
    if (record->memory == nullptr) return false;
    for (int32_t row = 0; row < height; ++row) {
        uint32_t* target = out + static_cast<size_t>(row) * static_cast<size_t>(width);
        // This is an index in pixels, not bytes, and steps by the record's full width. In a record
        // 64 wide, x 3, y 2 and row 1 give 3 * 64 + 3 = 195, which is byte 390 at two bytes a
        // pixel and 780 at four.
        size_t at = static_cast<size_t>(y + row) * static_cast<size_t>(record->Width()) + static_cast<size_t>(x);
        if (record->format == TEXFORMAT_A4R4G4B4) {
            for (int32_t i = 0; i < width; ++i) {
                const uint8_t* p = record->memory + (at + static_cast<size_t>(i)) * 2u;
                uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
                // Multiplying by 17 repeats the four bits, so 0 stays 0 and 15 becomes 255. The
                // word 0xF80C turns into 0xFF8800CC.
                target[i] = ((word >> 12) & 15u) * 17u << 24 | ((word >> 8) & 15u) * 17u << 16 |
                            ((word >> 4) & 15u) * 17u << 8 | (word & 15u) * 17u;
            }
        } else {
            std::memcpy(target, record->memory + at * 4u, static_cast<size_t>(width) * 4u);
        }
    }
    return true;
}

// Works on the block in place: afterwards red and blue are exchanged, so the caller should not use
// it again as device pixels.
void WritePNG(const char* name, uint32_t* pixels, int32_t width, int32_t height, bool opaque) {
    int64_t count = static_cast<int64_t>(width) * height;
    Readback_SwapRedBlue(pixels, count);
    // The alpha left in a render target by blending would make the picture partly transparent, so
    // screenshots force it to 255.
    if (opaque) {
        for (int64_t i = 0; i < count; ++i)
            pixels[i] |= 0xFF000000u;
    }
    write_png_file(name, reinterpret_cast<const uint8_t*>(pixels), width, height);
}

void SaveScreen(const char* name, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The size is passed by address and comes back clipped. WritePNG needs that clipped width,
    // since it is also the row length of the block.
    uint32_t* pixels = GR_D3D_ReadScreenPixels(GR_Device.clientWidth, GR_Device.clientHeight, x, y, &width, &height);
    if (pixels == nullptr) return;
    WritePNG(name, pixels, width, height, true);
    MemoryManager_Free(pixels);
}

void F_ScreenSave(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    const char* name = QVGS(args, 0);
    if (name == nullptr) return;
    SaveScreen(name, 0, 0, GR_Device.clientWidth, GR_Device.clientHeight);
}

void F_ScreenSavePart(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, 0.0);
    const char* name = QVGS(args, 0);
    int32_t x = QVGI32(args, 1), y = QVGI32(args, 2), w = QVGI32(args, 3), h = QVGI32(args, 4);
    if (name == nullptr) return;
    // A negative start shortens the rectangle: x -10 with width 100 becomes x 0 with width 90. It
    // has to happen here because GR_D3D_ReadScreenPixels raises a negative x to 0 but leaves the
    // width alone.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min(w, GR_Device.clientWidth - x);
    h = std::min(h, GR_Device.clientHeight - y);
    if (w <= 0 || h <= 0) return;
    SaveScreen(name, x, y, w, h);
}

uint32_t PixelAtRoom(RValue* args) {
    // Rounding is done in room coordinates, before the view is applied; the mapped position is
    // then cut towards zero by the casts. Without a hook, room and window coordinates are the
    // same.
    float x = std::round(QVGF(args, 0)), y = std::round(QVGF(args, 1));
    if (g_hooks.roomToWindow != nullptr) g_hooks.roomToWindow(&x, &y);
    return GR_D3D_GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void F_DrawGetPixel(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The mask removes the alpha byte. The ext variant returns all 32 bits, up to 4294967295, as a
    // positive real.
    RValue_SetReal(&result, static_cast<double>(PixelAtRoom(args) & 0xFFFFFFu));
}

void F_DrawGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, static_cast<double>(PixelAtRoom(args)));
}

}  // namespace

// Returns the hooks that were in place, so a caller can put them back later.
ReadbackHooks Readback_SetHooks(const ReadbackHooks& hooks) {
    ReadbackHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

void Readback_SwapRedBlue(uint32_t* pixels, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        // Alpha and green stay while the outer two bytes trade places: 0x80112233 becomes
        // 0x80332211. A second pass restores the original.
        pixels[i] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    }
}

uint32_t* GR_D3D_ReadScreenPixels(int32_t screenWidth, int32_t screenHeight, int32_t x, int32_t y, int32_t* width,
                                  int32_t* height) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || width == nullptr || height == nullptr) return nullptr;
    // Shapes still waiting in the batch have not reached the target, and would be missing from the
    // picture.
    GR_D3D_FlushBatch();
    x = std::max(x, 0);
    y = std::max(y, 0);
    int32_t w = std::min(*width, screenWidth - x), h = std::min(*height, screenHeight - y);
    if (w <= 0 || h <= 0) return nullptr;
    // The readable area is the back buffer unless a target is set in slot 0; then that record's
    // own size limits the read, after SetupD3DTexture has run on it.
    int32_t sourceW = GR_Device.backBufferWidth, sourceH = GR_Device.backBufferHeight;
    if (D3DTexture* target = GR_D3D_CurrentRenderTarget(0)) {
        SetupD3DTexture(target);
        sourceW = target->Width();
        sourceH = target->Height();
    }
    w = std::min(w, sourceW - x);
    h = std::min(h, sourceH - y);
    if (w <= 0 || h <= 0) return nullptr;
    *width = w;
    *height = h;
    // The clipped size has already been written to the caller's variables, so they are changed
    // even if the read below fails and null is returned.
    uint32_t* block = NewBlock(w, h);
    if (!device->ReadPixels(x, y, w, h, block)) {
        MemoryManager_Free(block);
        return nullptr;
    }
    return block;
}

uint32_t* GR_D3D_ReadTexturePixels(D3DTexture* record, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (record == nullptr || GR_D3D_Device() == nullptr) return nullptr;
    GR_D3D_FlushBatch();
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (width <= 0 || height <= 0) return nullptr;
    SetupD3DTexture(record);
    int32_t cw = std::min(width, record->Width() - x), ch = std::min(height, record->Height() - y);
    if (cw <= 0 || ch <= 0) return nullptr;
    // The block keeps the requested size even when the rectangle hangs over the edge. For width
    // 100 at x 40 of a record 64 wide, each row gets 24 pixels and the other 76 stay zero.
    uint32_t* block = NewBlock(width, height);
    if (cw == width && ch == height) {
        if (ReadRecord(record, x, y, cw, ch, block)) return block;
        MemoryManager_Free(block);
        return nullptr;
    }
    // ReadRecord packs its rows without gaps, which does not fit a wider block, so a clipped read
    // goes through this buffer and is spread out row by row.
    std::vector<uint32_t> part(static_cast<size_t>(cw) * static_cast<size_t>(ch));
    if (!ReadRecord(record, x, y, cw, ch, part.data())) {
        MemoryManager_Free(block);
        return nullptr;
    }
    for (int32_t row = 0; row < ch; ++row)
        std::memcpy(block + static_cast<size_t>(row) * static_cast<size_t>(width),
                    part.data() + static_cast<size_t>(row) * static_cast<size_t>(cw), static_cast<size_t>(cw) * 4u);
    return block;
}

uint32_t* GR_D3D_CopyTexturePixels(D3DTexture* record, int32_t x, int32_t y, int32_t width, int32_t height) {
    return GR_D3D_ReadTexturePixels(record, x, y, width, height);
}

void GR_D3D_WriteTexturePixels(const uint32_t* pixels, D3DTexture* record, int32_t x, int32_t y, int32_t width,
                               int32_t height) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || record == nullptr || pixels == nullptr) return;
    GR_D3D_FlushBatch();
    y = std::max(y, 0);
    if (width < 1 || height < 1) return;
    SetupD3DTexture(record);
    x = std::max(x, 0);
    int32_t cw = std::min(width, record->Width() - x), ch = std::min(height, record->Height() - y);
    if (cw <= 0 || ch <= 0 || record->texture == nullptr) return;
    // The row pitch is that of the caller's block, not of the clipped width, so columns cut off at
    // the right are skipped in each row.
    device->UpdateTexture(record->texture, x, y, cw, ch, pixels, width * 4);
    record->flags |= TEXFLAG_CHANGED;
}

void GR_D3D_CopyTextureRegion(D3DTexture* destination, int32_t x, int32_t y, D3DTexture* source, int32_t sourceX,
                              int32_t sourceY, int32_t width, int32_t height) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || destination == nullptr || source == nullptr) return;
    SetupD3DTexture(destination);
    SetupD3DTexture(source);
    GR_D3D_FlushBatch();
    // Clipping one side moves the other by the same amount so that the pixels stay paired: sourceX
    // -4, x 2 and width 10 become 0, 6 and 6. The source goes first; clipping the destination
    // afterwards can only raise sourceX, so it stays non-negative.
    if (sourceX < 0) {
        width += sourceX;
        x -= sourceX;
        sourceX = 0;
    }
    if (sourceY < 0) {
        height += sourceY;
        y -= sourceY;
        sourceY = 0;
    }
    if (x < 0) {
        width += x;
        sourceX -= x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        sourceY -= y;
        y = 0;
    }
    width = std::min({width, destination->Width() - x, source->Width() - sourceX});
    height = std::min({height, destination->Height() - y, source->Height() - sourceY});
    if (width <= 0 || height <= 0 || destination->texture == nullptr) return;
    // The pixels pass through main memory, so source and destination may be the same record with
    // overlapping areas: the read is complete before the upload begins.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!ReadRecord(source, sourceX, sourceY, width, height, pixels.data())) return;
    device->UpdateTexture(destination->texture, x, y, width, height, pixels.data(), width * 4);
    destination->flags |= TEXFLAG_CHANGED;
}

void GR_RegisterReadbackFunctions() {
    Builtin_Register("screen_save", F_ScreenSave, 1);
    Builtin_Register("screen_save_part", F_ScreenSavePart, 5);
    Builtin_Register("draw_getpixel", F_DrawGetPixel, 2);
    Builtin_Register("draw_getpixel_ext", F_DrawGetPixelExt, 2);
}
