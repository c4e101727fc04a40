/*
 * Carries a picture from its source to usable pixels: a URL fetched through a replaceable getter,
 * or a whole file read into memory, then recognised by its first bytes, decoded and, if wanted,
 * wrapped in a TBitmap. The getter is the only state kept here, and Resource_HttpGet answers by
 * itself while none is installed. Pixel blocks handed out belong to the caller, so the cached PNG
 * result is copied while JPEG and GIF blocks are passed straight on. The screen grab uses the same
 * bitmap builder and frees its pixels afterwards.
 */
#include "resources/resource_load.h"

#include <cstring>

#include "core/load_save.h"
#include "core/memory_manager.h"
#include "graphics/bitmap.h"
#include "graphics/d3d_device.h"
#include "graphics/image_decode.h"
#include "graphics/readback.h"

namespace {

ResourceHttpGetFn g_httpGet = nullptr;

// Copies out of a decoder's block (which the decoder or its cache owns).
uint32_t* CopyPixels(const uint8_t* pixels, int32_t width, int32_t height) {
    // Both sides are widened before the multiplication: 30000 x 30000 x 4 is 3.6 billion bytes,
    // more than an int32_t can hold.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;
    auto* copy = static_cast<uint32_t*>(MemoryManager_Alloc(bytes, __FILE__, __LINE__, false));
    memcpy(copy, pixels, bytes);
    return copy;
}

bool Usable(int32_t width, int32_t height) {
    return width > 0 && height > 0;
}

}  // namespace

void Resource_SetHttpGet(ResourceHttpGetFn get) {
    g_httpGet = get;
}

int32_t Resource_HttpGet(const char* url, AsyncProcessFn process, AsyncCleanupFn cleanup, void* data) {
    if (g_httpGet != nullptr) return g_httpGet(url, process, cleanup, data);
    auto* record = new HTTP_REQ_CONTEXT(url, 0, process, cleanup, data, true);
    record->m_httpStatus = -1;
    record->m_state = eAsync_Complete;
    return record->m_id;
}

bool Resource_IsUrl(const char* name) {
    return name != nullptr && (strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0);
}

bool Resource_FileExists(const char* name) {
    return name != nullptr && (LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name));
}

uint8_t* Resource_ReadFile(const char* name, int64_t* size) {
    *size = 0;
    if (name == nullptr) return nullptr;
    void* bytes = nullptr;
    if (LoadSave_SaveFileExists(name))
        bytes = LoadSave_ReadSaveFile(name, size);
    else if (LoadSave_BundleFileExists(name))
        bytes = LoadSave_ReadBundleFile(name, size);
    // A null result goes with a size of 0, whatever the failed read wrote there.
    if (bytes == nullptr) *size = 0;
    return static_cast<uint8_t*>(bytes);
}

bool Image_IsJpeg(const uint8_t* bytes, size_t size) {
    // The size is tested first, so a shorter block is never indexed past its end.
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool Image_IsGif(const uint8_t* bytes, size_t size) {
    return size >= 4 && memcmp(bytes, "GIF8", 4) == 0;
}

bool Image_IsPng(const uint8_t* bytes, size_t size) {
    return size >= 4 && bytes[0] == 0x89 && memcmp(bytes + 1, "PNG", 3) == 0;
}

uint32_t* Image_DecodeAny(const uint8_t* bytes, size_t size, bool tryPngAnyway, int32_t* width, int32_t* height) {
    *width = *height = -1;
    if (bytes == nullptr || size == 0) return nullptr;
    if (Image_IsJpeg(bytes, size)) {
        uint8_t* pixels = JPEG_Decode(bytes, size, width, height);
        if (pixels != nullptr && Usable(*width, *height)) return reinterpret_cast<uint32_t*>(pixels);
        // A block that came with an unusable size is given back here, and the bytes go on to the
        // tests below.
        MemoryManager_Free(pixels);
    }
    if (Image_IsGif(bytes, size)) {
        uint8_t* pixels = GIF_Decode(bytes, size, width, height);
        if (pixels != nullptr && Usable(*width, *height)) return reinterpret_cast<uint32_t*>(pixels);
        MemoryManager_Free(pixels);
    }
    if (tryPngAnyway || Image_IsPng(bytes, size)) {
        // The cached decoder answers a cached picture whatever it is given:
        // start from an empty cache.
        PNG_FreeCached();
        uint8_t* pixels = PNG_DecodeCached(bytes, size, width, height, false);
        // The copy has to be made before the second PNG_FreeCached, which releases the pixels it
        // reads from.
        uint32_t* copy = pixels != nullptr && Usable(*width, *height) ? CopyPixels(pixels, *width, *height) : nullptr;
        PNG_FreeCached();
        if (copy != nullptr) return copy;
    }
    *width = *height = -1;
    return nullptr;
}

TBitmap* Resource_BitmapFromPixels(const uint32_t* pixels, int32_t width, int32_t height) {
    if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
    auto* bitmap = new TBitmap();
    bitmap->SetPixelFormat(BITMAP_32BIT);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    // This first Lock only finds out whether the bitmap can be locked at all; nothing has been
    // written yet, so deleting it is enough.
    if (bitmap->Lock(0, nullptr, nullptr) == nullptr) {
        delete bitmap;
        return nullptr;
    }
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* address = nullptr;
        // Each row asks for its own address, so the bitmap's rows need not follow one another in
        // memory. The source is tightly packed: row 2 of a picture 10 wide starts at pixel 20.
        bitmap->Lock(row, &address, nullptr);
        memcpy(address, pixels + static_cast<size_t>(row) * static_cast<size_t>(width),
               static_cast<size_t>(width) * 4u);
    }
    bitmap->Unlock(nullptr);
    return bitmap;
}

TBitmap* GR_Screen_GrabToBitmap(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    // Width and height go in by address, and the bitmap is built with whatever the reader leaves
    // in them.
    uint32_t* pixels = GR_D3D_ReadScreenPixels(GR_Device.clientWidth, GR_Device.clientHeight, x, y, &width, &height);
    if (pixels == nullptr) return nullptr;
    TBitmap* bitmap = Resource_BitmapFromPixels(pixels, width, height);
    MemoryManager_Free(pixels);
    return bitmap;
}
