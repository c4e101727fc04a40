// The UTF-16 layer of the String builtins. Script strings are UTF-8 texts,
// but ES5 positions count UTF-16 code units: a code point above 0xFFFF takes
// two units, a surrogate pair.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rvalue.h"

// Reads a zero-terminated UTF-8 text one code point at a time. Malformed
// sequences are read without complaint (continuation bytes taken as they
// are), but the cursor never reads past the terminator, even when it cuts a
// sequence short.
struct UTF8Cursor {
    const char* m_start = nullptr;
    const char* m_position = nullptr;
    size_t m_length = 0;

    void Init(const char* text);
    // The next code point; 0 at the terminator, which the cursor then steps
    // past (later calls keep answering 0).
    uint32_t Next();
};

// A UTF-16 copy of a text, without a terminating unit.
class C_UTF16String : public RValueOwnedObject {
public:
    explicit C_UTF16String(const char* text);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    // The first index from start at which pattern's units stand; -1 when
    // none. An empty pattern is found at min(start, length).
    int IndexOf(const C_UTF16String& pattern, int start) const;
    // out becomes a new string value holding the units first to
    // first + count - 1 as UTF-8 (a range past the ends is cut to them).
    void ToUTF8(RValue* out, int first, int count) const;

    uint16_t* m_units = nullptr;
    int m_count = 0;
};

// The number of UTF-16 units of a text (what C_UTF16String would hold).
int JS_UTF16Length(const char* text);

// The UTF-16 code unit at index of a string value; 0 beyond the end (and
// for a value that holds no text).
uint16_t JS_CodeUnitAt(const RValue* value, int64_t index);

// Writes a code point as UTF-8 (one to four bytes; a value past U+10FFFF
// keeps the four-byte form of its low 21 bits) and returns the byte count.
int JS_EncodeUTF8(char* out, uint32_t codePoint);
// Writes UTF-16 units as UTF-8 into out, which has room for 6 bytes per unit
// plus one, and zero-terminates it; returns the byte count. A surrogate pair
// is one code point; a high surrogate followed by a unit that is no low
// surrogate is dropped; a high surrogate at the end and a lone low one are
// written as their own values. Zero units are left out: the text is
// zero-terminated.
size_t JS_UnitsToUTF8(char* out, const uint16_t* units, size_t count);
