// The running-key transform a data image stores a skeleton sprite's JSON and
// atlas text under. The key starts at 0xA7; each byte is XORed with it, then
// key = key * 17 + 0x35 (mod 256). The transform is its own inverse; each
// block starts again from the first key. Shared with the data-image builder.
#pragma once

#include <cstddef>
#include <cstdint>

inline void Skeleton_Scramble(uint8_t* bytes, size_t count) {
    uint8_t key = 0xA7;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] ^= key;
        key = static_cast<uint8_t>(key * 17 + 0x35);
    }
}
