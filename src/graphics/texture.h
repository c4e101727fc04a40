// Texture records and the texture table.
//
// A D3DTexture record wraps one device texture together with what is needed
// to make it again: its packed size, its format, a memory copy of its pixels
// and, for images made on demand, the encoded bytes it came from. Every
// record lives in one global list. The texture table owns one record per
// slot; the slot index is the texture id that scripts hold.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/render_device.h"

class CBitmap32;

// Format codes.
constexpr int32_t TEXFORMAT_ANY = 0;
constexpr int32_t TEXFORMAT_DXT5 = 5;
constexpr int32_t TEXFORMAT_A8R8G8B8 = 6;
constexpr int32_t TEXFORMAT_A4R4G4B4 = 11;

// Record flags.
constexpr uint32_t TEXFLAG_CHANGED = 1u;
constexpr uint32_t TEXFLAG_DEFAULT_POOL = 8u;
constexpr uint32_t TEXFLAG_MANAGED_POOL = 16u;

struct D3DTexture {
    int32_t format = 0;
    // Bits 0-12 width - 1, bits 13-25 height - 1, bits 26-31 mip levels - 1.
    uint32_t packedSize = 0;
    uint32_t flags = 0;
    gfx::DeviceTexture* texture = nullptr;
    // Render targets only.
    gfx::DeviceSurface* depthStencil = nullptr;
    bool renderTarget = false;
    // The memory copy of the pixels (16-byte aligned inside the block).
    void* memoryBlock = nullptr;
    uint8_t* memory = nullptr;
    // Bytes the record is made from on demand; owned when ownsImage is set
    // (a converted copy of a "RAW " block).
    const uint8_t* imageBytes = nullptr;
    size_t imageByteCount = 0;
    bool ownsImage = false;
    D3DTexture* next = nullptr;

    D3DTexture(int32_t width, int32_t height, int32_t levels);
    D3DTexture(gfx::DeviceTexture* existing, int32_t width, int32_t height, int32_t levels, int32_t formatCode);

    int32_t Width() const { return static_cast<int32_t>(packedSize & 0x1FFFu) + 1; }
    int32_t Height() const { return static_cast<int32_t>((packedSize >> 13) & 0x1FFFu) + 1; }
    int32_t Levels() const { return static_cast<int32_t>(packedSize >> 26) + 1; }
    void SetSize(int32_t width, int32_t height, int32_t levels);
};

// What the creators report about the image they made a texture of.
struct D3DImageInfo {
    int32_t width = 0;
    int32_t height = 0;
};

// The largest texture side: the smaller of the device's limits, 8192 while
// either is 0 or there is no device.
int32_t D3DTexture_GetMaxSize();
D3DTexture* D3DTexture_ListHead();
// Textures made only when first used ("CreateTexturesOnDemand"); read from
// the options at device start, settable for tests.
bool D3DTexture_OnDemand();
void D3DTexture_SetOnDemand(bool on);

D3DTexture* D3DTexture_Create(int32_t width, int32_t height, bool renderTarget, int32_t format);
D3DTexture* D3DTexture_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height, D3DImageInfo* info);
// "RAW " blocks, PNG, JPEG or GIF bytes. Raw blocks are converted in a copy
// of their own; the given bytes are never written.
D3DTexture* D3DTexture_CreateFromImage(const uint8_t* bytes, size_t count, D3DImageInfo* info, int32_t format,
                                       uint32_t flags);
bool SetupD3DTexture(D3DTexture* record);
void D3DTexture_EnsureCreated(D3DTexture* record);
void D3DTexture_Prefetch(D3DTexture* record);
void D3DTexture_ReleaseDevice(D3DTexture* record);
void D3DTexture_Free(D3DTexture* record);
void D3DTexture_SetPoolFlags(D3DTexture* record, int pool);
bool D3DTexture_UploadPixels(D3DTexture* record, int32_t level, int32_t width, int32_t height, const void* pixels);
bool D3DTexture_UploadRegion(D3DTexture* record, int32_t x, int32_t y, int32_t width, int32_t height);
void D3DTexture_ResolveRenderTarget(D3DTexture* record);
void D3DTexture_SizeFromPNG(D3DTexture* record);

// Built-in images: u32 count, then count pairs {u32 byte count, u32 offset
// from the table's start}. The table must outlive every record made from it.
void D3DTexture_SetEmbeddedTable(const uint8_t* table, size_t size);
D3DTexture* D3DTexture_LoadEmbedded(int32_t index);
int32_t D3DTexture_EmbeddedCount();

// Binds a record (null: none) to a stage 0..8, resolving a render target
// drawn into since it was last bound.
void GR_D3D_BindTextureRecord(uint32_t stage, D3DTexture* record);
void GR_D3D_SetTextureBlendingStageState(bool on);
// Texture changes made by binds, for the frame-timing overlay.
int32_t GR_D3D_TextureChangeCount();
void GR_D3D_ResetTextureChangeCount();

// ---- The texture table ----

struct TextureSlot {
    D3DTexture* texture;
    int16_t width;
    int16_t height;
    float inverseWidth;
    float inverseHeight;
    bool used;
};

int32_t GR_Texture_FindFreeSlot();
int32_t GR_Texture_Create(int32_t width, int32_t height, bool renderTarget);
int32_t GR_Texture_AddExisting(D3DTexture* texture, int32_t width, int32_t height);
int32_t GR_Texture_CreateFromImage(int32_t width, int32_t height, const uint8_t* bytes, size_t count);
int32_t GR_Texture_LoadFromGameData(const uint8_t* bytes, size_t count, bool scaled);
int32_t GR_Texture_CreateFromBitmap32(CBitmap32* bitmap);
// width x height alpha bytes, rows of width bytes; a white texture with that alpha.
int32_t GR_Texture_CreateAlphaTexture(int32_t width, int32_t height, const uint8_t* alpha);
bool GR_Texture_Exists(int64_t id);
void GR_Texture_Free(int64_t id);
D3DTexture* GR_Texture_GetD3DTexture(int64_t id);
// Null for a free slot or an id out of range.
TextureSlot* GR_Texture_Slot(int64_t id);
float GR_Texture_GetWidth(int64_t id);
float GR_Texture_GetHeight(int64_t id);
void GR_Texture_Preload(int64_t id);
void GR_Texture_SetPriority(int64_t id, int32_t priority);
void GR_Texture_ReleaseAllDeviceTextures();
void GR_Texture_ClearTable();
void GR_Texture_FreeAll();
int32_t GR_Texture_SlotCount();

// A texture value of a script: a used slot index, or the address of an entry
// of the loaded texture-page table (on an entry's boundary). Answers the slot
// (and the entry, null for a slot) or -1 for anything else.
int32_t GR_Texture_Resolve(int64_t value, uint8_t** entry);
// True when the pointer is the start of an entry of the loaded table.
bool GR_TPage_IsEntry(const uint8_t* entry);
