#include "core/crc32.h"

#include <array>
#include <cstring>

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the byte-at-a-time table; table n advances a byte through n
// more zero bytes, so that eight bytes fold in at once.
constexpr Tables MakeTables() {
    Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        tables[0][i] = value;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (size_t n = 1; n < 8; ++n)
            tables[n][i] = (tables[n - 1][i] >> 8) ^ tables[0][tables[n - 1][i] & 0xFF];
    return tables;
}

// Built by the compiler so that hashing is right even in static constructors
// that run before start-up.
constexpr Tables kTables = MakeTables();

constexpr uint32_t kStart = 0xFFFFFFFFu;

uint32_t Update(uint32_t value, const unsigned char* p, size_t length) {
    for (; length >= 8; p += 8, length -= 8) {
        const uint32_t low =
            value ^ (uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
        value = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
                kTables[4][low >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
    }
    for (; length > 0; ++p, --length)
        value = (value >> 8) ^ kTables[0][(value ^ *p) & 0xFF];
    return value;
}

}  // namespace

void CRC32_Init() {}

uint32_t CRC32_String(const char* text) {
    if (text == nullptr) return kStart;
    return Update(kStart, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

uint32_t CRC32_Block(const void* bytes, int length) {
    if (bytes == nullptr || length <= 0) return kStart;
    return Update(kStart, static_cast<const unsigned char*>(bytes), static_cast<size_t>(length));
}
