/*
 * Converts between UTF-8 text and the UTF-16 code units by which JavaScript indexes strings.
 * Everything that reads text goes through UTF8Cursor and counts a code point above 0xFFFF as two
 * units, so lengths, indices and stored units agree. The way back runs from ToUTF8 through
 * JS_UnitsToUTF8 to JS_EncodeUTF8. A decoded zero ends the text throughout.
 */
#include "script/object/js_utf16.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"

namespace {

bool IsHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

void UTF8Cursor::Init(const char* text) {
    if (text == nullptr) text = "";
    m_start = text;
    m_position = text;
    m_length = std::strlen(text);
}

uint32_t UTF8Cursor::Next() {
    // Reading the terminator steps one past it, so further calls stop here and return 0 without
    // touching memory.
    if (m_position == nullptr || m_position > m_start + m_length) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(m_position);
    const uint32_t b = p[0];
    if (b == 0) {
        ++m_position;
        return 0;
    }
    if (b < 0x80) {
        ++m_position;
        return b;
    }
    // The lead byte's high bits give the length: 11110xxx and above four
    // bytes, 1110xxxx three, anything else two. (Testing bit 4 alone would
    // read the two-byte leads 0xD0 to 0xDF, U+0400 to U+07FF, as four.)
    int extra;
    uint32_t cp;
    // The longest form is tested first, since a four-byte lead also passes the three-byte test.
    // For E2 82 AC the lead leaves 2, and the next bytes make it 0x82 and then 0x20AC.
    if ((b & 0xF0) == 0xF0) {
        extra = 3;
        cp = b & 7;
    } else if ((b & 0xE0) == 0xE0) {
        extra = 2;
        cp = b & 0xF;
    } else {
        extra = 1;
        cp = b & 0x1F;
    }
    // A terminator inside the sequence ends it there: the missing bits count
    // as zero and the cursor stays on the terminator.
    int taken = 1;
    for (int i = 1; i <= extra; ++i) {
        uint32_t c = 0;
        // Once a terminator is met, taken falls behind i for good, so the bytes after it are not
        // read.
        if (taken == i && p[i] != 0) {
            c = p[i] & 0x3Fu;
            ++taken;
        }
        cp = (cp << 6) | c;
    }
    m_position += taken;
    return cp;
}

// Decodes twice: once to count the units for an exact allocation, then again from the start to
// fill it. Null or empty text allocates nothing.
C_UTF16String::C_UTF16String(const char* text) {
    UTF8Cursor cursor;
    cursor.Init(text);
    size_t count = 0;
    for (uint32_t cp = cursor.Next(); cp != 0; cp = cursor.Next())
        count += cp > 0xFFFF ? 2 : 1;
    if (count == 0) return;
    m_units = static_cast<uint16_t*>(MemoryManager_Alloc(count * 2, __FILE__, __LINE__, true));
    m_count = static_cast<int>(count);
    cursor.Init(text);
    size_t i = 0;
    for (uint32_t cp = cursor.Next(); cp != 0 && i < count; cp = cursor.Next()) {
        if (cp > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600, whose upper bits give 0xD83D. The low half can use
            // cp directly, as 0x10000 has no bits in the lower ten: 0xDE00.
            m_units[i++] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
            if (i < count) m_units[i++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            m_units[i++] = static_cast<uint16_t>(cp);
        }
    }
}

int JS_UTF16Length(const char* text) {
    UTF8Cursor cursor;
    cursor.Init(text);
    int count = 0;
    for (uint32_t cp = cursor.Next(); cp != 0; cp = cursor.Next())
        count += cp > 0xFFFF ? 2 : 1;
    return count;
}

C_UTF16String::~C_UTF16String() {
    if (m_units != nullptr) MemoryManager_Free(m_units);
}

int C_UTF16String::IndexOf(const C_UTF16String& pattern, int start) const {
    const int n = m_count;
    const int m = pattern.m_count;
    // Comes before the range test so that an empty pattern is found even at or past the end: in a
    // three-unit string, start 9 gives 3.
    if (m == 0) return std::max(0, std::min(start, n));
    if (start >= n) return -1;
    if (start < 0) start = 0;
    for (int i = start; i + m <= n; ++i) {
        if (std::memcmp(m_units + i, pattern.m_units, static_cast<size_t>(m) * 2) == 0) return i;
    }
    return -1;
}

void C_UTF16String::ToUTF8(RValue* out, int first, int count) const {
    // A negative start uses up part of the count: first -2 with count 5 becomes first 0 with count
    // 3.
    if (first < 0) {
        count += first;
        first = 0;
    }
    if (first > m_count) first = m_count;
    count = std::max(0, std::min(count, m_count - first));
    // Enough room, since a unit needs at most three bytes and a surrogate pair four for its two
    // units, plus the terminator.
    char* buffer =
        static_cast<char*>(MemoryManager_Alloc(static_cast<size_t>(count) * 6 + 1, __FILE__, __LINE__, true));
    JS_UnitsToUTF8(buffer, m_units != nullptr ? m_units + first : nullptr, static_cast<size_t>(count));
    RValue_SetString(out, buffer);
    MemoryManager_Free(buffer);
}

// Walks from the start of the text on each call, so the cost grows with the index. A return of 0
// means no such unit, because decoding stops at zero.
uint16_t JS_CodeUnitAt(const RValue* value, int64_t index) {
    if (index < 0 || value == nullptr || value->Kind() != VALUE_STRING || value->pRefString == nullptr) return 0;
    UTF8Cursor cursor;
    cursor.Init(value->pRefString->m_pString);
    int64_t position = 0;
    for (uint32_t cp = cursor.Next(); cp != 0; cp = cursor.Next()) {
        if (cp > 0xFFFF) {
            if (position == index) return static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
            if (position + 1 == index) return static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
            position += 2;
        } else {
            if (position == index) return static_cast<uint16_t>(cp);
            ++position;
        }
    }
    return 0;
}

// Writes one to four bytes without a terminator and returns how many; out must have room for them.
// U+20AC becomes E2 82 AC.
int JS_EncodeUTF8(char* out, uint32_t codePoint) {
    auto* p = reinterpret_cast<unsigned char*>(out);
    if (codePoint < 0x80) {
        p[0] = static_cast<unsigned char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        p[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        p[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        p[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
        p[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    p[0] = static_cast<unsigned char>(0xF0 | ((codePoint >> 18) & 7));
    p[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    p[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    p[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 4;
}

size_t JS_UnitsToUTF8(char* out, const uint16_t* units, size_t count) {
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t unit = units[i];
        // A zero unit would end the text here and lose what follows.
        if (unit == 0) continue;
        if (IsHighSurrogate(unit) && i + 1 < count) {
            const uint32_t next = units[i + 1];
            if (!IsLowSurrogate(next)) continue;
            // Reverses the split made in the constructor: 0xD83D and 0xDE00 give 0x10000 + 0xF400
            // + 0x200 = 0x1F600. The extra step of i then passes over the low half.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        used += static_cast<size_t>(JS_EncodeUTF8(out + used, unit));
    }
    out[used] = '\0';
    return used;
}
