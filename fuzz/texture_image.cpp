// TXTR pages are outside input: "RAW " blocks or encoded pictures of the data
// image. Make a texture record of one, with textures made at once (no device:
// nothing is made) or on demand (the record keeps the bytes), and check that
// what the record says about its size fits its pixels and that the given
// bytes are never written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "graphics/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    if (size < 1) return 0;
    D3DTexture_SetOnDemand((data[0] & 1) != 0);
    std::vector<uint8_t> bytes(data + 1, data + size);
    const std::vector<uint8_t> before = bytes;
    D3DImageInfo info;
    D3DTexture* record = D3DTexture_CreateFromImage(bytes.data(), bytes.size(), &info, TEXFORMAT_A8R8G8B8, 0);
    if (bytes != before) std::abort();
    if (record != nullptr) {
        if (record->Width() < 1 || record->Height() < 1) std::abort();
        if (record->ownsImage) {
            size_t pixelSize = record->format == TEXFORMAT_A4R4G4B4 ? 2u : 4u;
            size_t need = 16 + static_cast<size_t>(record->Width()) * static_cast<size_t>(record->Height()) * pixelSize;
            if (record->imageByteCount != need) std::abort();
            unsigned sum = 0;
            for (size_t i = 0; i < need; ++i)
                sum += record->imageBytes[i];
            if (sum == 0xFFFFFFFFu) std::abort();
        }
        D3DTexture_Free(record);
    }
    if (D3DTexture_ListHead() != nullptr) std::abort();
    D3DTexture_SetOnDemand(false);
    return 0;
}
