// GIF files are outside input (sprite_add, background_add). Decode one: a
// picture comes back as width x height x 4 readable bytes or null, reads
// stay inside the data, and nothing stays allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    int64_t blocks = MemoryManager_BlocksInUse();
    int32_t width = 0, height = 0;
    uint8_t* pixels = GIF_Decode(data, size, &width, &height);
    if (pixels != nullptr) {
        if (width <= 0 || height <= 0) std::abort();
        unsigned sum = 0;
        for (int64_t i = 0; i < int64_t{width} * height * 4; ++i)
            sum += pixels[i];
        if (sum == 0xFFFFFFFFu) std::abort();
        MemoryManager_Free(pixels);
    } else if (width != -1 || height != -1) {
        std::abort();
    }
    if (MemoryManager_BlocksInUse() != blocks) std::abort();
    return 0;
}
