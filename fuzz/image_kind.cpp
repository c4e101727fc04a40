// Decodes arbitrary bytes the way sprite_add and background_add tell image
// kinds apart (JPEG, GIF, then PNG by signature, PNG as the last try for
// files), and cuts the result into frames.
#include <cstddef>
#include <cstdint>

#include "core/memory_manager.h"
#include "graphics/texture.h"
#include "resources/background.h"
#include "resources/resource_load.h"
#include "resources/sprite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool pngAnyway = (data[0] & 1) != 0;
    int32_t width = 0, height = 0;
    uint32_t* pixels = Image_DecodeAny(data, size, pngAnyway, &width, &height);
    if (pixels != nullptr) {
        CSprite sprite;
        (void)sprite.LoadFromImage(pixels, width, height, 1 + data[0] % 7, true, (data[0] & 2) != 0, (data[0] & 4) != 0,
                                   1, 1, (data[0] & 8) != 0);
        MemoryManager_Free(pixels);
    }
    {
        CBackground background;
        (void)background.LoadFromMemory("fuzz", data, size, (data[0] & 2) != 0, false, true, (data[0] & 8) == 0);
    }
    // The texture table keeps its slot records until it is emptied.
    GR_Texture_FreeAll();
    return 0;
}
