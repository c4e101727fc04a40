/*
 * Converts between bytes and text in 24-bit groups, three bytes against four 6-bit alphabet
 * indexes. Decoding looks characters up in an inverse table built at compile time, whose -1
 * entries end the loop. Both directions finish an incomplete last group separately.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for every byte outside the alphabet, '=' and the terminating zero included.
constexpr std::array<int8_t, 256> MakeIndex() {
    std::array<int8_t, 256> index{};
    for (auto& v : index)
        v = -1;
    for (int i = 0; i < 64; ++i)
        index[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return index;
}
constexpr std::array<int8_t, 256> kIndex = MakeIndex();

}  // namespace

void Base64_Encode(const void* bytes, int length, char* output) {
    if (bytes == nullptr || output == nullptr || length <= 0) return;
    const auto* in = static_cast<const uint8_t*>(bytes);
    char* out = output;
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = kAlphabet[(group >> 6) & 63];
        *out++ = kAlphabet[group & 63];
    }
    int left = length - i;
    if (left > 0) {
        // The missing bytes count as zero bits. A lone 'M' (77) gives the indexes 19 and 16, so
        // the text is "TQ==".
        uint32_t group = uint32_t{in[i]} << 16;
        if (left == 2) group |= uint32_t{in[i + 1]} << 8;
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
}

int Base64_Decode(const char* text, int outputSize, void* output, bool terminate) {
    if (output == nullptr || outputSize <= 0) return 0;
    auto* out = static_cast<uint8_t*>(output);
    // One byte is held back for the terminator even when terminate is false, so a size of 1
    // decodes nothing.
    const int limit = outputSize - 1;
    int written = 0;
    auto put = [&](uint32_t byte) {
        if (written < limit) out[written++] = static_cast<uint8_t>(byte);
    };
    if (text != nullptr) {
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        uint32_t c[4];
        int n = 0;
        for (; kIndex[*p] >= 0; ++p) {
            c[n++] = static_cast<uint32_t>(kIndex[*p]);
            if (n == 4) {
                // "TWFu" has the indexes 19, 22, 5 and 46: 76 + 1 = 77, 96 ^ 1 = 97 and 64 + 46 =
                // 110, the bytes of "Man".
                put((c[0] << 2) + (c[1] >> 4));
                put(((c[1] & 15) << 4) ^ ((c[2] >> 2) & 15));
                put(((c[2] & 3) << 6) + c[3]);
                n = 0;
                if (written >= limit) break;
            }
        }
        // Two leftover characters carry one byte and three carry two; a single one holds just 6
        // bits and is dropped. After the break above n is 0, so nothing is added.
        if (n >= 2) put((c[0] << 2) + (c[1] >> 4));
        if (n == 3) put(((c[1] & 15) << 4) ^ ((c[2] >> 2) & 15));
    }
    if (terminate && written < outputSize) out[written] = 0;
    return written;
}
