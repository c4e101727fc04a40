/*
 * Manages textures on two levels: D3DTexture records, chained from g_head, and a table of slots
 * whose index is the id handed to callers. A record ties a device texture to the source it is
 * built from, either a CPU memory copy or encoded image bytes. With g_onDemand off, creating a
 * record also makes and fills its device texture. With it on, the record holds just its source
 * until a bind, prefetch or upload calls SetupD3DTexture, and D3DTexture_ReleaseDevice can drop
 * the device side again. Pixel changes go to the memory copy first and are sent to the device from
 * there.
 */
#include "graphics/texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/bitmap32.h"
#include "graphics/d3d_device.h"
#include "graphics/image_decode.h"
#include "graphics/surface.h"
#include "graphics/vertex_batch.h"
#include "runner/game_data.h"
#include "runner/game_options.h"
#include "runner/options.h"

namespace {

// Head of the intrusive list of records. The D3DTexture constructor pushes onto it and
// D3DTexture_Free unlinks, so a record must not be deleted any other way.
D3DTexture* g_head = nullptr;
bool g_onDemand = false;
int32_t g_changeCount = 0;
// Used for comparison alone, to count texture changes. ReleaseDeviceObjects clears it, because a
// new texture could otherwise reuse the address and be taken for the one already bound.
gfx::DeviceTexture* g_lastBound = nullptr;
// Borrowed table: a little-endian entry count, then eight bytes per entry holding byte size and
// offset, with offsets measured from the start of the table. It must stay readable while it is set
// here.
const uint8_t* g_embedded = nullptr;
size_t g_embeddedSize = 0;

// The index is the texture id, so a freed slot stays in place for reuse and other ids never shift.
// Slots are separate heap objects, which keeps TextureSlot pointers valid when the vector grows.
std::vector<TextureSlot*> g_slots;

constexpr uint32_t kRawTag = 0x20574152u;  // "RAW "

// Reads byte by byte, so p needs no alignment and the result does not depend on host byte order:
// 01 02 00 00 gives 513.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The 16 bytes required are the header: tag, width, height and kind, four bytes each. Pixels start
// right after it.
bool IsRaw(const uint8_t* bytes, size_t count) {
    return bytes != nullptr && count >= 16 && ReadU32(bytes) == kRawTag;
}

bool IsPNG(const uint8_t* bytes, size_t count) {
    return bytes != nullptr && count >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}

// Doubles from 1 to the first power of two that holds the request, so 300 becomes 512. When
// another doubling would pass cap, cap itself is returned, which need not be a power of two and
// can be smaller than asked.
int32_t RoundedSide(int32_t asked, int32_t cap) {
    int32_t side = 1;
    while (side < asked) {
        if (side > cap / 2) return cap;
        side *= 2;
    }
    return side;
}

int32_t BytesPerPixel(int32_t format) {
    return format == TEXFORMAT_A4R4G4B4 ? 2 : 4;
}

// The memory copy, width x height x 4 bytes plus 16 spare, aligned to 16.
void AllocateMemoryCopy(D3DTexture* record) {
    // Four bytes a pixel are reserved even for the two-byte format. The 16 spare bytes leave room
    // for the alignment shift below, which is at most 15.
    size_t bytes = static_cast<size_t>(record->Width()) * static_cast<size_t>(record->Height()) * 4u + 16u;
    record->memoryBlock = MemoryManager_Alloc(bytes, __FILE__, __LINE__, true);
    auto address = reinterpret_cast<uintptr_t>(record->memoryBlock);
    // The aligned pointer can differ from the block's start, for example 0x1008 becomes 0x1010.
    // Freeing must therefore go through memoryBlock, not memory.
    record->memory = reinterpret_cast<uint8_t*>((address + 15u) & ~uintptr_t{15});
}

// Pixels of a source in the record's format, as 32-bit device pixels.
void ExpandToARGB(const uint8_t* source, int32_t format, int32_t width, int32_t height, int32_t pitch,
                  std::vector<uint32_t>* out) {
    out->resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = source + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        uint32_t* target = out->data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (format == TEXFORMAT_A4R4G4B4) {
            for (int32_t x = 0; x < width; ++x) {
                uint32_t word = static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
                // Multiplying by 17 spreads 0..15 evenly over 0..255. The word 0xF80A gives a=255,
                // r=136, g=0, b=170, stored as 0xFF8800AA.
                uint32_t a = (word >> 12) & 15u, r = (word >> 8) & 15u, g = (word >> 4) & 15u, b = word & 15u;
                target[x] = (a * 17u) << 24 | (r * 17u) << 16 | (g * 17u) << 8 | (b * 17u);
            }
        } else {
            // Four-byte pixels already have the device layout. Copying row by row lets the source
            // pitch exceed the width, while the output is tightly packed.
            std::memcpy(target, row, static_cast<size_t>(width) * 4u);
        }
    }
}

// Sends the memory copy (or the given rows) to the device texture.
bool UploadToDevice(D3DTexture* record, const uint8_t* pixels, int32_t pitch) {
    // Covers the record's full rectangle, so pixels must hold Height() rows of pitch bytes each. A
    // missing device, texture or source gives false.
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || record->texture == nullptr || pixels == nullptr) return false;
    if (record->format != TEXFORMAT_A4R4G4B4)
        return device->UpdateTexture(record->texture, 0, 0, record->Width(), record->Height(), pixels, pitch);
    // Device textures are created as A8R8G8B8 whatever the record's format, so two-byte pixels
    // have to be widened before the update.
    std::vector<uint32_t> argb;
    ExpandToARGB(pixels, record->format, record->Width(), record->Height(), pitch, &argb);
    return device->UpdateTexture(record->texture, 0, 0, record->Width(), record->Height(), argb.data(),
                                 record->Width() * 4);
}

// Can fail halfway, leaving a texture without a depth surface. Callers clean up after false with
// ReleaseDeviceObjects or D3DTexture_Free.
bool MakeRenderTargetObjects(D3DTexture* record) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return false;
    record->texture =
        device->CreateTexture(record->Width(), record->Height(), gfx::TEXUSAGE_RENDERTARGET, gfx::TEXFMT_A8R8G8B8);
    if (record->texture != nullptr)
        record->depthStencil = device->CreateDepthStencilSurface(record->Width(), record->Height());
    return record->texture != nullptr && record->depthStencil != nullptr;
}

void ReleaseDeviceObjects(D3DTexture* record) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device != nullptr) {
        if (record->depthStencil != nullptr) device->ReleaseSurface(record->depthStencil);
        if (record->texture != nullptr) device->ReleaseTexture(record->texture);
    }
    // This comparison has to come before record->texture is cleared, or the match would be lost.
    if (g_lastBound == record->texture) g_lastBound = nullptr;
    record->depthStencil = nullptr;
    record->texture = nullptr;
}

// Decodes an encoded picture (PNG, JPEG, GIF) into a new block of device
// pixels; null when it cannot be read.
uint8_t* DecodeImage(const uint8_t* bytes, size_t count, int32_t* width, int32_t* height) {
    *width = *height = -1;
    // Four bytes are enough for the signature checks below. Both sizes are already -1 here, so a
    // rejected input leaves them negative.
    if (bytes == nullptr || count < 4) return nullptr;
    if (IsPNG(bytes, count)) {
        // The PNG decoder keeps its result in a cache of its own. The pixels are copied out so
        // that the caller gets a block it can release with MemoryManager_Free, as with the other
        // decoders, and the cache is emptied at once.
        PNG_FreeCached();
        uint8_t* cached = PNG_DecodeCached(bytes, count, width, height, false);
        if (cached == nullptr) return nullptr;
        size_t size = static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4u;
        auto* copy = static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
        std::memcpy(copy, cached, size);
        PNG_FreeCached();
        return copy;
    }
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) return JPEG_Decode(bytes, count, width, height);
    if (bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F') return GIF_Decode(bytes, count, width, height);
    return nullptr;
}

// A converted copy of a "RAW " block; null for a malformed block or a kind
// other than 0 and 1. The format code goes to *format.
uint8_t* ConvertRaw(const uint8_t* bytes, size_t count, int32_t* width, int32_t* height, int32_t* format,
                    size_t* outCount) {
    // Relies on IsRaw having passed: with at least 16 bytes present, these reads are in bounds and
    // count - 16 below cannot wrap around.
    uint32_t w = ReadU32(bytes + 4), h = ReadU32(bytes + 8), kind = ReadU32(bytes + 12);
    // The 8192 limit matches what SetSize can pack and keeps the pixel size bounded: 8192 x 8192 x
    // 4 is 256 MiB.
    if (kind > 1 || w == 0 || h == 0 || w > 8192 || h > 8192) return nullptr;
    size_t pixelSize = kind == 0 ? 4u : 2u;
    size_t pixelBytes = static_cast<size_t>(w) * h * pixelSize;
    if (count - 16 < pixelBytes) return nullptr;
    auto* copy = static_cast<uint8_t*>(MemoryManager_Alloc(16 + pixelBytes, __FILE__, __LINE__, false));
    // The header is copied along with the pixels, so a copy kept by an on-demand record still
    // passes IsRaw in SetupD3DTexture. The caller's bytes are left unchanged.
    std::memcpy(copy, bytes, 16 + pixelBytes);
    uint8_t* p = copy + 16;
    if (kind == 0) {
        // Exchanges the first and third byte of each pixel, red and blue, and leaves green and
        // alpha alone: 11 22 33 44 becomes 33 22 11 44.
        for (size_t i = 0; i < pixelBytes; i += 4)
            std::swap(p[i], p[i + 2]);
        *format = TEXFORMAT_A8R8G8B8;
    } else {
        for (size_t i = 0; i < pixelBytes; i += 2) {
            uint32_t word = static_cast<uint32_t>(p[i]) | (static_cast<uint32_t>(p[i + 1]) << 8);
            // Reverses the order of the four nibbles, so 0x1234 becomes 0x4321. The lowest source
            // nibble lands in bits 12 to 15, where ExpandToARGB looks for alpha.
            uint32_t reversed = (word & 15u) << 12 | ((word >> 4) & 15u) << 8 | ((word >> 8) & 15u) << 4 | (word >> 12);
            p[i] = static_cast<uint8_t>(reversed);
            p[i + 1] = static_cast<uint8_t>(reversed >> 8);
        }
        *format = TEXFORMAT_A4R4G4B4;
    }
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    *outCount = 16 + pixelBytes;
    // The caller owns the block: it either frees it or hands it to a record with ownsImage set.
    return copy;
}

// Walks the links rather than the records, so removing the head needs no special case. A record
// that is not on the list changes nothing.
void Unlink(D3DTexture* record) {
    for (D3DTexture** link = &g_head; *link != nullptr; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            return;
        }
    }
}

// Takes 64 bits because GR_Texture_Resolve also passes addresses, which could look like valid ids
// if they were cut to 32 bits.
bool InRange(int64_t id) {
    return id >= 0 && id < static_cast<int64_t>(g_slots.size());
}

}  // namespace

D3DTexture::D3DTexture(int32_t width, int32_t height, int32_t levels) {
    SetSize(width, height, levels);
    next = g_head;
    g_head = this;
}

// Wraps a device texture that already exists, or null for a record without one. The record takes
// it over, and D3DTexture_Free releases it.
D3DTexture::D3DTexture(gfx::DeviceTexture* existing, int32_t width, int32_t height, int32_t levels, int32_t formatCode)
    : D3DTexture(width, height, levels) {
    texture = existing;
    format = formatCode;
}

// Each value is stored minus one: 13 bits per side and 6 for the levels, 32 in all. A 640 x 480
// texture with one level packs as 639 | 479 << 13 | 0 << 26. Values outside the range are clamped,
// so a size of 0 becomes 1.
void D3DTexture::SetSize(int32_t width, int32_t height, int32_t levels) {
    auto w = static_cast<uint32_t>(std::clamp(width, 1, 8192) - 1);
    auto h = static_cast<uint32_t>(std::clamp(height, 1, 8192) - 1);
    auto l = static_cast<uint32_t>(std::clamp(levels, 1, 64) - 1);
    packedSize = w | (h << 13) | (l << 26);
}

// Without a device, or with limits it does not report, the answer is 8192. Larger device limits
// are cut to the same value because packedSize cannot hold more.
int32_t D3DTexture_GetMaxSize() {
    const gfx::DeviceCaps& caps = GR_Device.caps;
    if (GR_D3D_Device() == nullptr || caps.maxTextureWidth == 0 || caps.maxTextureHeight == 0) return 8192;
    return static_cast<int32_t>(std::min({caps.maxTextureWidth, caps.maxTextureHeight, 8192u}));
}

D3DTexture* D3DTexture_ListHead() {
    return g_head;
}

bool D3DTexture_OnDemand() {
    return g_onDemand;
}

void D3DTexture_SetOnDemand(bool on) {
    g_onDemand = on;
}

// Clears both flags first so that at most one is set afterwards. Any pool other than 0 or 1 leaves
// neither.
void D3DTexture_SetPoolFlags(D3DTexture* record, int pool) {
    if (record == nullptr) return;
    record->flags &= ~(TEXFLAG_DEFAULT_POOL | TEXFLAG_MANAGED_POOL);
    if (pool == 0) record->flags |= TEXFLAG_DEFAULT_POOL;
    if (pool == 1) record->flags |= TEXFLAG_MANAGED_POOL;
}

static int TexturePool() {
    return GR_Device.managedPool ? 1 : 0;
}

namespace {

// As D3DTexture_Create; with filled set the caller uploads every texel at
// once, so the zeroed copy is not sent first.
D3DTexture* CreateRecord(int32_t width, int32_t height, bool renderTarget, int32_t format, bool filled);

}  // namespace

D3DTexture* D3DTexture_Create(int32_t width, int32_t height, bool renderTarget, int32_t format) {
    return CreateRecord(width, height, renderTarget, format, false);
}

namespace {

// Returns null for a size that is not positive, a side over 8192 or a failed device creation. When
// filled is true the caller must upload the pixels itself.
D3DTexture* CreateRecord(int32_t width, int32_t height, bool renderTarget, int32_t format, bool filled) {
    if (width <= 0 || height <= 0) return nullptr;
    int32_t cap = D3DTexture_GetMaxSize();
    int32_t w = RoundedSide(width, cap), h = RoundedSide(height, cap);
    // Rounding applies just to ordinary textures made immediately: 300 x 200 becomes 512 x 256 if
    // the device limit allows. On-demand textures and render targets keep the exact size.
    if (g_onDemand || renderTarget) {
        w = width;
        h = height;
    }
    // Packed sizes hold at most 8192 a side.
    if (w > 8192 || h > 8192) return nullptr;
    auto* record = new D3DTexture(w, h, 1);
    record->format = format;
    record->renderTarget = renderTarget;
    D3DTexture_SetPoolFlags(record, renderTarget ? 0 : TexturePool());
    // An on-demand render target gets no memory copy. SetupD3DTexture finds no pixels for it and
    // so builds the target objects on first use.
    if (g_onDemand && renderTarget) return record;
    AllocateMemoryCopy(record);
    if (g_onDemand) return record;
    bool made = renderTarget ? MakeRenderTargetObjects(record) : false;
    if (!renderTarget && GR_D3D_Device() != nullptr)
        made = (record->texture = GR_D3D_Device()->CreateTexture(w, h, 0, gfx::TEXFMT_A8R8G8B8)) != nullptr;
    // Also reached when there is no device. D3DTexture_Free copes with a half-built record,
    // releasing a lone texture, the memory copy and the list link.
    if (!made) {
        DebugConsole->Output("CreateTexture failed - %08x\n", 0x8876086Cu);
        D3DTexture_Free(record);
        return nullptr;
    }
    // A new device texture holds undefined texels; start from the zeroed copy.
    if (!renderTarget && !filled) UploadToDevice(record, record->memory, w * 4);
    return record;
}

}  // namespace

// Builds the device side of a record from the first source it finds: converted raw pixels, encoded
// image bytes, then the memory copy. A record that already has its texture returns true untouched,
// so repeated calls cost little.
bool SetupD3DTexture(D3DTexture* record) {
    if (record == nullptr || record->texture != nullptr) return record != nullptr;
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return false;
    const uint8_t* pixels = nullptr;
    int32_t pitch = record->Width() * BytesPerPixel(record->format);
    std::vector<uint8_t> decoded;
    // ConvertRaw has already put these pixels in the record's format, so they are used in place,
    // just past the 16-byte header.
    if (IsRaw(record->imageBytes, record->imageByteCount)) {
        pixels = record->imageBytes + 16;
    } else if (record->imageBytes != nullptr) {
        int32_t w = 0, h = 0;
        uint8_t* block = DecodeImage(record->imageBytes, record->imageByteCount, &w, &h);
        if (block == nullptr) return false;
        // The decoded size replaces the earlier one and must be set before CreateTexture below,
        // which takes its dimensions from the record. The format and pitch change with it.
        record->SetSize(w, h, 1);
        record->format = TEXFORMAT_A8R8G8B8;
        // Moving the pixels into a vector lets the decoder's block go at once, so the later return
        // paths have nothing to free.
        decoded.assign(block, block + static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
        MemoryManager_Free(block);
        pixels = decoded.data();
        pitch = w * 4;
    } else if (record->memory != nullptr) {
        pixels = record->memory;
    }
    // A record with no source at all is treated as a render target as well.
    if (pixels == nullptr || record->renderTarget) {
        if (!MakeRenderTargetObjects(record)) {
            DebugConsole->Output("SetupD3DTexture failed - %08x\n", 0x8876086Cu);
            ReleaseDeviceObjects(record);
            return false;
        }
        return true;
    }
    record->texture = device->CreateTexture(record->Width(), record->Height(), 0, gfx::TEXFMT_A8R8G8B8);
    if (record->texture == nullptr) {
        DebugConsole->Output("SetupD3DTexture failed - %08x\n", 0x8876086Cu);
        return false;
    }
    UploadToDevice(record, pixels, pitch);
    return true;
}

void D3DTexture_EnsureCreated(D3DTexture* record) {
    if (record != nullptr && record->texture == nullptr) SetupD3DTexture(record);
}

void D3DTexture_Prefetch(D3DTexture* record) {
    if (g_onDemand) D3DTexture_EnsureCreated(record);
}

// info receives the allocated size, not the picture's, so that callers can scale coordinates: 300
// x 200 may report 512 x 256. The record is created with filled set because the upload right after
// it sends the whole memory copy, padding included.
D3DTexture* D3DTexture_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height, D3DImageInfo* info) {
    if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
    int32_t cap = D3DTexture_GetMaxSize();
    int32_t w = g_onDemand ? width : RoundedSide(width, cap);
    int32_t h = g_onDemand ? height : RoundedSide(height, cap);
    if (info != nullptr) *info = {w, h};
    D3DTexture* record = CreateRecord(w, h, false, TEXFORMAT_A8R8G8B8, true);
    if (record != nullptr) D3DTexture_UploadPixels(record, 0, width, height, pixels);
    return record;
}

// Accepts a "RAW " block or an encoded picture. Who must keep the bytes alive depends on the mode:
// on-demand records for encoded pictures go on pointing at the caller's bytes, while the other
// paths are done with them on return.
D3DTexture* D3DTexture_CreateFromImage(const uint8_t* bytes, size_t count, D3DImageInfo* info, int32_t format,
                                       uint32_t) {
    D3DImageInfo local;
    if (info == nullptr) info = &local;
    if (bytes == nullptr || count == 0) return nullptr;
    if (IsRaw(bytes, count)) {
        int32_t w = 0, h = 0, code = 0;
        size_t copyCount = 0;
        uint8_t* copy = ConvertRaw(bytes, count, &w, &h, &code, &copyCount);
        if (copy == nullptr) return nullptr;
        *info = {w, h};
        if (g_onDemand) {
            auto* record = new D3DTexture(w, h, 1);
            record->format = code;
            // The record takes over the converted copy as its source. ownsImage makes
            // D3DTexture_Free release it.
            record->imageBytes = copy;
            record->imageByteCount = copyCount;
            record->ownsImage = true;
            D3DTexture_SetPoolFlags(record, TexturePool());
            return record;
        }
        D3DTexture* record = CreateRecord(w, h, false, code, true);
        if (record != nullptr) D3DTexture_UploadPixels(record, 0, w, h, copy + 16);
        MemoryManager_Free(copy);
        return record;
    }
    if (g_onDemand) {
        auto* record = new D3DTexture(1, 1, 1);
        record->format = format;
        // Borrowed, not copied: SetupD3DTexture decodes these bytes later, and again after a
        // device release, so they must stay readable for as long as the record may need its
        // texture.
        record->imageBytes = bytes;
        record->imageByteCount = count;
        if (IsPNG(bytes, count)) {
            D3DTexture_SizeFromPNG(record);
        } else {
            // Other kinds are decoded here just to learn their size, and the pixels are thrown
            // away. This also rejects unreadable data now instead of at the first bind.
            int32_t w = 0, h = 0;
            uint8_t* block = DecodeImage(bytes, count, &w, &h);
            if (block == nullptr) {
                D3DTexture_Free(record);
                return nullptr;
            }
            MemoryManager_Free(block);
            record->SetSize(w, h, 1);
        }
        *info = {record->Width(), record->Height()};
        D3DTexture_SetPoolFlags(record, TexturePool());
        return record;
    }
    int32_t w = 0, h = 0;
    uint8_t* block = DecodeImage(bytes, count, &w, &h);
    if (block == nullptr) {
        // An unreadable picture still gives a record, one without a texture.
        *info = {1, 1};
        return new D3DTexture(nullptr, 1, 1, 1, TEXFORMAT_A8R8G8B8);
    }
    *info = {w, h};
    D3DTexture* record = nullptr;
    // Pictures decoded immediately keep their exact size without rounding. One over 8192 a side
    // cannot be packed and gets a 1 x 1 record without a texture.
    if (w <= 8192 && h <= 8192) {
        gfx::DeviceTexture* texture =
            GR_D3D_Device() != nullptr ? GR_D3D_Device()->CreateTexture(w, h, 0, gfx::TEXFMT_A8R8G8B8) : nullptr;
        record = new D3DTexture(texture, w, h, 1, TEXFORMAT_A8R8G8B8);
        AllocateMemoryCopy(record);
        std::memcpy(record->memory, block, static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
        if (texture != nullptr) {
            UploadToDevice(record, record->memory, w * 4);
            D3DTexture_SetPoolFlags(record, TexturePool());
        }
    } else {
        record = new D3DTexture(nullptr, 1, 1, 1, TEXFORMAT_A8R8G8B8);
    }
    MemoryManager_Free(block);
    return record;
}

// Updates the memory copy first, allocating it if needed, then sends all of it to the device. The
// copy therefore remains usable as a source for rebuilding the texture later.
bool D3DTexture_UploadPixels(D3DTexture* record, int32_t level, int32_t width, int32_t height, const void* pixels) {
    if (record == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
    if (record->memory == nullptr) AllocateMemoryCopy(record);
    const auto* source = static_cast<const uint8_t*>(pixels);
    if (record->format == TEXFORMAT_A4R4G4B4) {
        // Two-byte pixels are copied as one continuous run. Taking the smaller of the two areas
        // keeps the copy inside both buffers.
        size_t bytes = std::min(static_cast<size_t>(width) * static_cast<size_t>(height),
                                static_cast<size_t>(record->Width()) * static_cast<size_t>(record->Height())) *
                       2u;
        std::memcpy(record->memory, source, bytes);
    } else {
        // Clips to the smaller size and steps source and target by their own widths. For 300 x 200
        // pixels in a 512 x 256 record, that is 200 rows of 1200 bytes, each starting 2048 bytes
        // after the last in the target.
        int32_t rows = std::min(record->Height(), height);
        size_t rowBytes = static_cast<size_t>(std::min(record->Width(), width)) * 4u;
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(record->memory + static_cast<size_t>(y) * static_cast<size_t>(record->Width()) * 4u,
                        source + static_cast<size_t>(y) * static_cast<size_t>(width) * 4u, rowBytes);
    }
    // Setup prefers imageBytes over the memory copy, so the upload at the end is still needed to
    // show the new pixels.
    if (g_onDemand && record->texture == nullptr) SetupD3DTexture(record);
    if (record->texture == nullptr || level != 0) return record->texture != nullptr;
    return UploadToDevice(record, record->memory, record->Width() * BytesPerPixel(record->format));
}

// Sends part of the memory copy that has already been changed in place. It returns true when there
// is nothing to send: no device texture yet, or a region that lies wholly outside the record.
bool D3DTexture_UploadRegion(D3DTexture* record, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (record == nullptr || record->memory == nullptr) return false;
    if (record->texture == nullptr) return true;
    // Clips to the record, shrinking the region and not moving it: x = -10 with width 50 gives
    // left 0 and right 40.
    int32_t left = std::max(x, 0), top = std::max(y, 0);
    int32_t right = std::min(x + width, record->Width()), bottom = std::min(y + height, record->Height());
    if (right <= left || bottom <= top) return true;
    // The expansion to 32 bits works on the full copy, so this format sends the whole texture even
    // for a small region.
    if (record->format == TEXFORMAT_A4R4G4B4) return UploadToDevice(record, record->memory, record->Width() * 2);
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return false;
    int32_t pitch = record->Width() * 4;
    // The pointer starts at the region's first pixel while the pitch stays that of a full row. In
    // a 256-wide record, left 16 and top 2 start at 2 * 1024 + 64 = 2112 bytes.
    return device->UpdateTexture(
        record->texture, left, top, right - left, bottom - top,
        record->memory + static_cast<size_t>(top) * static_cast<size_t>(pitch) + static_cast<size_t>(left) * 4u, pitch);
}

void D3DTexture_ResolveRenderTarget(D3DTexture* record) {
    if (record == nullptr || (g_onDemand && record->texture == nullptr)) return;
    // The device renders straight into the texture: nothing to copy.
    record->flags &= ~TEXFLAG_CHANGED;
}

// On failure the size and format stay as they were, so a new on-demand record remains 1 x 1. The
// level count is kept on success.
void D3DTexture_SizeFromPNG(D3DTexture* record) {
    int32_t w = 0, h = 0;
    if (record == nullptr || !PNG_GetSize(record->imageBytes, record->imageByteCount, &w, &h, false) || w <= 0 ||
        h <= 0 || w > 8192 || h > 8192) {
        DebugConsole->Output("an error occured\n");
        return;
    }
    record->SetSize(w, h, record->Levels());
    record->format = TEXFORMAT_A8R8G8B8;
}

// Does nothing unless textures are made on demand, since that is the mode in which binding
// rebuilds them. The record and its source survive.
void D3DTexture_ReleaseDevice(D3DTexture* record) {
    if (!g_onDemand || record == nullptr) return;
    if (GR_Batch.texture == record) GR_Batch.texture = GR_D3D_BatchMarker();
    RenderTarget_Forget(record);
    ReleaseDeviceObjects(record);
}

void D3DTexture_Free(D3DTexture* record) {
    if (record == nullptr) return;
    if (GR_Batch.texture == record) {
        // Vertices still waiting in the batch refer to this texture, so they are drawn before it
        // is destroyed. The marker then replaces the pointer, which would otherwise dangle.
        GR_D3D_FlushBatch();
        GR_Batch.texture = GR_D3D_BatchMarker();
    }
    RenderTarget_Forget(record);
    ReleaseDeviceObjects(record);
    MemoryManager_Free(record->memoryBlock);
    if (record->ownsImage) MemoryManager_Free(const_cast<uint8_t*>(record->imageBytes));
    // Must come before the delete, or the list would keep a pointer to freed memory.
    Unlink(record);
    delete record;
}

void D3DTexture_SetEmbeddedTable(const uint8_t* table, size_t size) {
    g_embedded = table;
    g_embeddedSize = size;
}

// The stored count is limited to the entries that fit: a table of 100 bytes has room for (100 - 4)
// / 8 = 12. LoadEmbedded depends on this for its header reads.
int32_t D3DTexture_EmbeddedCount() {
    if (g_embedded == nullptr || g_embeddedSize < 4) return 0;
    uint32_t count = ReadU32(g_embedded);
    return static_cast<int32_t>(std::min<size_t>(count, (g_embeddedSize - 4) / 8));
}

D3DTexture* D3DTexture_LoadEmbedded(int32_t index) {
    if (index < 0 || index >= D3DTexture_EmbeddedCount()) return nullptr;
    // Entry i keeps its byte size at 4 + 8i and its offset at 8 + 8i, so index 2 reads from 20 and
    // 24.
    uint32_t bytes = ReadU32(g_embedded + 4 + 8 * static_cast<size_t>(index));
    uint32_t offset = ReadU32(g_embedded + 8 + 8 * static_cast<size_t>(index));
    // Checks the offset first and then compares against the remaining space. Adding offset and
    // bytes instead could wrap in 32 bits and let a bad entry through.
    if (offset > g_embeddedSize || bytes > g_embeddedSize - offset) return nullptr;
    D3DImageInfo info;
    return D3DTexture_CreateFromImage(g_embedded + offset, bytes, &info, TEXFORMAT_ANY, 1);
}

void GR_D3D_BindTextureRecord(uint32_t stage, D3DTexture* record) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (stage > 8 || device == nullptr) return;
    // Null and the batch marker both mean "no texture" and unbind the stage. g_lastBound is left
    // alone, so binding the same texture again afterwards does not count as a change.
    if (record == nullptr || record == GR_D3D_BatchMarker()) {
        device->SetTexture(stage, nullptr);
        return;
    }
    // Has to run before record->texture is read below. If creation fails, null is bound instead.
    if (g_onDemand) D3DTexture_EnsureCreated(record);
    if ((record->flags & TEXFLAG_CHANGED) != 0) D3DTexture_ResolveRenderTarget(record);
    device->SetTexture(stage, record->texture);
    // One last-bound value serves all stages. Starting from none, binding A, A, B counts two
    // changes.
    if (record->texture != g_lastBound) {
        ++g_changeCount;
        g_lastBound = record->texture;
    }
}

// When on, texture colour and alpha are multiplied by the vertex colour. When off, the first
// argument passes through alone; only the operations are written, so the argument settings stay as
// they were.
void GR_D3D_SetTextureBlendingStageState(bool on) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return;
    if (on) {
        device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        device->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
        device->SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
        device->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
        device->SetTextureStageState(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
    } else {
        device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG1);
        device->SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG1);
    }
}

int32_t GR_D3D_TextureChangeCount() {
    return g_changeCount;
}

void GR_D3D_ResetTextureChangeCount() {
    g_changeCount = 0;
}

// ---- The texture table ----

int32_t GR_Texture_FindFreeSlot() {
    // Returns the lowest free index, or appends a slot. The slot is not marked as used here, so a
    // second call before TakeSlot would give the same index.
    for (size_t i = 0; i < g_slots.size(); ++i) {
        if (!g_slots[i]->used) return static_cast<int32_t>(i);
    }
    auto* slot = new TextureSlot{};
    g_slots.push_back(slot);
    return static_cast<int32_t>(g_slots.size() - 1);
}

namespace {

// Takes a slot even for a null texture, so callers get a valid id whose record is missing. The
// slot owns the record from here on: GR_Texture_Free and GR_Texture_FreeAll free it.
int32_t TakeSlot(D3DTexture* texture, int32_t width, int32_t height, float inverseWidth, float inverseHeight) {
    int32_t index = GR_Texture_FindFreeSlot();
    TextureSlot* slot = g_slots[static_cast<size_t>(index)];
    slot->texture = texture;
    slot->width = static_cast<int16_t>(width);
    slot->height = static_cast<int16_t>(height);
    slot->inverseWidth = inverseWidth;
    slot->inverseHeight = inverseHeight;
    slot->used = true;
    return index;
}

int32_t TakeSlotForRecord(D3DTexture* record, int32_t width, int32_t height) {
    if (record == nullptr) return TakeSlot(nullptr, width, height, 1.0f, 1.0f);
    // The inverses come from the record's real size, which rounding may have enlarged, while width
    // and height stay as requested.
    return TakeSlot(record, width, height, 1.0f / static_cast<float>(record->Width()),
                    1.0f / static_cast<float>(record->Height()));
}

}  // namespace

int32_t GR_Texture_Create(int32_t width, int32_t height, bool renderTarget) {
    D3DTexture* record = D3DTexture_Create(width, height, renderTarget, TEXFORMAT_A8R8G8B8);
    return TakeSlotForRecord(record, width, height);
}

// The caller's size serves for both the size and the inverses, so GetWidth and GetHeight give 1
// for positive sizes. The lower limit of 1 avoids dividing by zero.
int32_t GR_Texture_AddExisting(D3DTexture* texture, int32_t width, int32_t height) {
    return TakeSlot(texture, width, height, 1.0f / static_cast<float>(std::max(width, 1)),
                    1.0f / static_cast<float>(std::max(height, 1)));
}

int32_t GR_Texture_CreateFromImage(int32_t width, int32_t height, const uint8_t* bytes, size_t count) {
    D3DImageInfo info;
    D3DTexture* record = nullptr;
    // Plain pixels are told apart from an encoded picture by length alone: for 64 x 64, exactly
    // 16384 bytes means 32-bit pixels. Any other length goes to the image decoders.
    if (width > 0 && height > 0 && count == static_cast<size_t>(width) * static_cast<size_t>(height) * 4u)
        record = D3DTexture_CreateFromPixels(reinterpret_cast<const uint32_t*>(bytes), width, height, &info);
    else
        record = D3DTexture_CreateFromImage(bytes, count, &info, TEXFORMAT_A8R8G8B8, 0);
    // A slot is still taken when nothing could be loaded. Inverses of 1 avoid a division by zero.
    if (record == nullptr || info.width <= 0 || info.height <= 0) return TakeSlot(record, width, height, 1.0f, 1.0f);
    return TakeSlot(record, width, height, 1.0f / static_cast<float>(info.width),
                    1.0f / static_cast<float>(info.height));
}

// Takes the slot's size from the picture itself, or 1 x 1 when no record could be made.
int32_t GR_Texture_LoadFromGameData(const uint8_t* bytes, size_t count, bool) {
    D3DImageInfo info;
    D3DTexture* record = D3DTexture_CreateFromImage(bytes, count, &info, TEXFORMAT_A8R8G8B8, 0);
    if (record == nullptr || info.width <= 0 || info.height <= 0) return TakeSlot(record, 1, 1, 1.0f, 1.0f);
    return TakeSlot(record, info.width, info.height, 1.0f / static_cast<float>(info.width),
                    1.0f / static_cast<float>(info.height));
}

int32_t GR_Texture_CreateFromBitmap32(CBitmap32* bitmap) {
    if (bitmap == nullptr || bitmap->Pixels() == nullptr) return -1;
    int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    // The byte count passed is exactly width x height x 4, which steers positive sizes onto the
    // plain-pixel path.
    return GR_Texture_CreateFromImage(w, h, reinterpret_cast<const uint8_t*>(bitmap->Pixels()),
                                      static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
}

int32_t GR_Texture_CreateAlphaTexture(int32_t width, int32_t height, const uint8_t* alpha) {
    if (width <= 0 || height <= 0 || alpha == nullptr) return -1;
    // Builds white pixels with the given values as alpha, so 0x80 becomes 0x80FFFFFF and the
    // vertex colour can tint the result.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint32_t>(alpha[i]) << 24 | 0xFFFFFFu;
    int32_t slot = GR_Texture_Create(width, height, false);
    // A failed GR_Texture_Create still returns a slot, but with a null record, which the upload
    // rejects. The slot is then given back, so failure leaves no id in use.
    if (!D3DTexture_UploadPixels(GR_Texture_GetD3DTexture(slot), 0, width, height, pixels.data())) {
        GR_Texture_Free(slot);
        return -1;
    }
    return slot;
}

bool GR_Texture_Exists(int64_t id) {
    return InRange(id) && g_slots[static_cast<size_t>(id)]->used;
}

// The pointer lasts until GR_Texture_ClearTable or GR_Texture_FreeAll deletes the slots. After a
// GR_Texture_Free the same object may describe another texture.
TextureSlot* GR_Texture_Slot(int64_t id) {
    return GR_Texture_Exists(id) ? g_slots[static_cast<size_t>(id)] : nullptr;
}

// The slot object stays in the table for reuse, and unknown or already freed ids are ignored.
void GR_Texture_Free(int64_t id) {
    TextureSlot* slot = GR_Texture_Slot(id);
    if (slot == nullptr) return;
    D3DTexture_Free(slot->texture);
    slot->texture = nullptr;
    slot->used = false;
}

D3DTexture* GR_Texture_GetD3DTexture(int64_t id) {
    TextureSlot* slot = GR_Texture_Slot(id);
    return slot != nullptr ? slot->texture : nullptr;
}

// Gives the used share of the texture, not pixels: a 300-wide picture in a 512-wide texture gives
// about 0.586, the right edge in texture coordinates. Unknown ids give 1.
float GR_Texture_GetWidth(int64_t id) {
    TextureSlot* slot = GR_Texture_Slot(id);
    return slot != nullptr ? static_cast<float>(slot->width) * slot->inverseWidth : 1.0f;
}

float GR_Texture_GetHeight(int64_t id) {
    TextureSlot* slot = GR_Texture_Slot(id);
    return slot != nullptr ? static_cast<float>(slot->height) * slot->inverseHeight : 1.0f;
}

// The device keeps every texture resident and has no priorities, so both
// only check their argument.
void GR_Texture_Preload(int64_t) {}

void GR_Texture_SetPriority(int64_t, int32_t) {}

void GR_Texture_ReleaseAllDeviceTextures() {
    if (!g_onDemand) return;
    // Draws pending vertices while their texture still exists. The loop may follow next freely
    // because D3DTexture_ReleaseDevice does not unlink records.
    GR_D3D_FlushBatch();
    for (D3DTexture* record = g_head; record != nullptr; record = record->next)
        D3DTexture_ReleaseDevice(record);
}

// Deletes the slots but not the records they point to, which remain on the g_head list. It also
// reads the on-demand option again, which decides how textures created from now on behave.
void GR_Texture_ClearTable() {
    for (TextureSlot* slot : g_slots)
        delete slot;
    g_slots.clear();
    g_slots.shrink_to_fit();
    g_onDemand = Runner_WindowsOptions().createTexturesOnDemand;
}

// Frees records through the slots in use; a record never placed in a slot is not touched. All
// earlier ids and slot pointers are invalid afterwards.
void GR_Texture_FreeAll() {
    for (TextureSlot* slot : g_slots) {
        if (slot->used) D3DTexture_Free(slot->texture);
        delete slot;
    }
    g_slots.clear();
    g_slots.shrink_to_fit();
    Surface_ClearTable();
}

int32_t GR_Texture_SlotCount() {
    return static_cast<int32_t>(g_slots.size());
}

// Tells whether an address is one of the listed page entries by comparing addresses, without
// reading through entry. That makes it usable on a value that may not be a pointer at all.
bool GR_TPage_IsEntry(const uint8_t* entry) {
    const uint8_t* chunk = GameData_TPageChunk();
    const uint8_t* image = GameData_Image();
    if (entry == nullptr || chunk == nullptr || image == nullptr) return false;
    uint32_t length = GameData_TPageChunkLength();
    if (length < 4) return false;
    // The chunk is a count followed by four-byte offsets into the image. The count is limited to
    // what the length can hold: 20 bytes allow at most four.
    uint32_t count = std::min<uint32_t>(ReadU32(chunk), (length - 4) / 4);
    for (uint32_t i = 0; i < count; ++i) {
        if (image + ReadU32(chunk + 4 + 4 * static_cast<size_t>(i)) == entry) return true;
    }
    return false;
}

// Accepts either a slot id or the address of a page entry packed into an integer, and returns a
// slot index or the entry's page number. *entry is set just in the second case and is null
// otherwise; -1 means neither matched.
int32_t GR_Texture_Resolve(int64_t value, uint8_t** entry) {
    if (entry != nullptr) *entry = nullptr;
    if (GR_Texture_Exists(value)) return static_cast<int32_t>(value);
    // Negative values and small numbers that could be unused ids are turned away here, before
    // anything is treated as an address.
    if (value < 0 || value <= static_cast<int64_t>(g_slots.size())) return -1;
    auto* candidate = reinterpret_cast<uint8_t*>(static_cast<intptr_t>(value));
    // Must precede the reads below: only an address found in the page list may be dereferenced.
    if (!GR_TPage_IsEntry(candidate)) return -1;
    // A little-endian signed 16-bit value: bytes 05 01 give 261, and FF FF give -1.
    int16_t page = static_cast<int16_t>(candidate[20] | (candidate[21] << 8));
    if (entry != nullptr) *entry = candidate;
    return page;
}
