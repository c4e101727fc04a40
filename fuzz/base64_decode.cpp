// Base64 text comes from games and save files: decoding any bytes into any
// output size must stay inside the output and agree with a re-encode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the output size, the rest is the text.
    const int outputSize = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<uint8_t> out(static_cast<size_t>(outputSize) + 1, 0);
    const int n = Base64_Decode(text.c_str(), outputSize, out.data(), (data[0] & 1) != 0);
    if (n < 0 || (outputSize > 0 && n > outputSize - 1) || (outputSize == 0 && n != 0)) std::abort();

    // Decoding the full text into the callers' usual block, then encoding the
    // bytes, must give back the text's alphabet prefix (up to a partial group).
    const size_t full = text.size() * 3 / 4 + 4;
    std::vector<uint8_t> all(full, 0);
    const int decoded = Base64_Decode(text.c_str(), static_cast<int>(full), all.data(), false);
    std::vector<char> encoded(4 * static_cast<size_t>(decoded) / 3 + 4, 0);
    Base64_Encode(all.data(), decoded, encoded.data());
    if (std::memcmp(out.data(), all.data(), static_cast<size_t>(n)) != 0) std::abort();
    const size_t whole = static_cast<size_t>(decoded) / 3 * 4;
    if (std::strncmp(encoded.data(), text.c_str(), whole) != 0) std::abort();

    // The UTF-8 walkers read the same untrusted text.
    const char* cursor = text.c_str();
    for (int i = 0; i < 4 && *cursor != 0; ++i)
        UTF8_DecodeChar(&cursor);
    (void)UTF8_Length(text.c_str());
    (void)UTF8_Find(text.c_str(), "ab");
    return 0;
}
