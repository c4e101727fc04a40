#include "core/utf8.h"

#include <cstdint>

namespace {

// Bytes the lead byte claims: 1, 2 or 3.
inline int SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    return (lead & 0x20) != 0 ? 3 : 2;
}

// Lower-casing of the C locale: only the ASCII letters change, whatever the
// process locale and whatever the code point's size.
inline int LowerAscii(int c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The code point at p without moving, 0 at the end of the text.
inline int Peek(const char* p) {
    return UTF8_DecodeChar(&p);
}

}  // namespace

int UTF8_DecodeChar(const char** cursor) {
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const unsigned lead = p[0];
    if (lead < 0x80) {
        if (lead != 0) ++*cursor;
        return static_cast<int>(lead);
    }
    if (p[1] == 0) {
        *cursor += 1;
        return 0;
    }
    if ((lead & 0x20) == 0) {
        *cursor += 2;
        return static_cast<int>(((lead & 31u) << 6) | (p[1] & 63u));
    }
    if (p[2] == 0) {
        *cursor += 2;
        return 0;
    }
    *cursor += 3;
    return static_cast<int>((((lead & 15u) << 12) | ((p[1] & 63u) << 6) | (p[2] & 63u)) & 0xFFFFu);
}

void UTF8_EncodeChar(char** cursor, int codePoint) {
    const auto c = static_cast<uint32_t>(codePoint) & 0xFFFFu;
    auto* p = reinterpret_cast<unsigned char*>(*cursor);
    if (c < 0x80) {
        *p++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<unsigned char>(0xC0 | (c >> 6));
        *p++ = static_cast<unsigned char>(0x80 | (c & 63));
    } else {
        *p++ = static_cast<unsigned char>(0xE0 | (c >> 12));
        *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 63));
        *p++ = static_cast<unsigned char>(0x80 | (c & 63));
    }
    *cursor = reinterpret_cast<char*>(p);
}

int UTF8_Length(const char* text) {
    if (text == nullptr) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int count = 0;
    while (*p != 0) {
        const int n = SequenceLength(*p);
        // A sequence cut short by the zero is not a code point.
        if (n >= 2 && p[1] == 0) break;
        if (n == 3 && p[2] == 0) break;
        p += n;
        ++count;
    }
    return count;
}

int UTF8_CompareNoCase(const char* a, const char* b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    while (*a != 0 && *b != 0) {
        const int ca = LowerAscii(UTF8_DecodeChar(&a));
        const int cb = LowerAscii(UTF8_DecodeChar(&b));
        if (ca != cb) return ca - cb;
    }
    // Equal only when both end here: a prefix is not a match.
    return LowerAscii(Peek(a)) - LowerAscii(Peek(b));
}

int UTF8_CompareN(const char* a, const char* b, int n) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    while (n > 0 && *a != 0 && *b != 0) {
        const int ca = UTF8_DecodeChar(&a);
        const int cb = UTF8_DecodeChar(&b);
        if (ca != cb) return ca - cb;
        --n;
    }
    if (n <= 0) return 0;
    return Peek(a) - Peek(b);
}

const char* UTF8_Find(const char* text, const char* wanted) {
    if (text == nullptr || wanted == nullptr || *text == 0) return nullptr;
    const int length = UTF8_Length(wanted);
    const char* p = text;
    while (*p != 0) {
        if (UTF8_CompareN(p, wanted, length) == 0) return p;
        const char* before = p;
        UTF8_DecodeChar(&p);
        // A truncated sequence at the end decodes to 0: the text is over.
        if (*p == 0 || p == before) break;
    }
    return nullptr;
}
