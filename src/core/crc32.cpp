/*
 * Hashes texts and blocks with the same start value and byte step, so equal bytes give equal
 * results, and takes from a compile-time table what eight single-bit steps would produce.
 */
#include "core/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // For i = 128, seven shifts bring the 1 down to bit 0 and the eighth step leaves
        // 0xEDB88320 as the entry.
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

// Built by the compiler so that hashing is right even in static constructors
// that run before start-up.
constexpr std::array<uint32_t, 256> kTable = MakeTable();

constexpr uint32_t kStart = 0xFFFFFFFFu;

}  // namespace

void CRC32_Init() {}

uint32_t CRC32_String(const char* text) {
    uint32_t value = kStart;
    if (text == nullptr) return value;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        value = (value >> 8) ^ kTable[(value ^ *p) & 0xFF];
    return value;
}

// Zero bytes are hashed like others here, whereas CRC32_String stops at the first.
uint32_t CRC32_Block(const void* bytes, int length) {
    uint32_t value = kStart;
    if (bytes == nullptr || length <= 0) return value;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (int i = 0; i < length; ++i)
        value = (value >> 8) ^ kTable[(value ^ p[i]) & 0xFF];
    return value;
}
