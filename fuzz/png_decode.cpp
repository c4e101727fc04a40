// PNG files are outside input (sprite_add, textures, surfaces). Decode one:
// a picture comes back as width x height x 4 readable bytes or not at all,
// the size query agrees with the decode, and nothing stays allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/console.h"
#include "graphics/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    int32_t width = 0, height = 0;
    uint8_t* pixels = PNG_DecodeCached(data, size, &width, &height, false);
    if (pixels != nullptr) {
        if (width <= 0 || height <= 0) std::abort();
        unsigned sum = 0;
        for (int64_t i = 0; i < int64_t{width} * height * 4; ++i)
            sum += pixels[i];
        if (sum == 0xFFFFFFFFu) std::abort();
        int32_t w = 0, h = 0;
        if (!PNG_GetSize(data, size, &w, &h, false) || w != width || h != height) std::abort();
    } else if (width != -1 || height != -1) {
        std::abort();
    }
    PNG_FreeCached();
    return 0;
}
