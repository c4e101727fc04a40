// The audio-group file check over arbitrary bytes: whatever it accepts is
// walked entry by entry the way the loader points sounds into it.
#include <cstddef>
#include <cstdint>

#include "audio/audio_group.h"

namespace {

uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!AudioGroup_CheckFile(data, size)) return 0;
    const uint8_t* chunk = data + 16;
    uint32_t count = Word(chunk);
    volatile uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = Word(chunk + 4 + 4 * static_cast<size_t>(i));
        if (offset == 0) continue;
        uint32_t length = Word(data + offset);
        for (uint32_t k = 0; k < length; ++k)
            sum = sum + data[offset + 4 + k];
    }
    return 0;
}
