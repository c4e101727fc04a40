// Walking zero-terminated UTF-8 text by code point. Code points are 16 bits:
// a lead byte below 0x80 stands alone, one with bits 7 and 5 set starts three
// bytes, any other byte with bit 7 set starts two. Continuation bytes are not
// checked, but a sequence cut short by the terminating zero ends the text:
// nothing here reads past the zero.
#pragma once

// Returns the code point at the cursor (0 at the end of the text) and moves
// the cursor past it; at the end the cursor stays on the zero.
int UTF8_DecodeChar(const char** cursor);
inline int UTF8_DecodeChar(char** cursor) {
    return UTF8_DecodeChar(const_cast<const char**>(cursor));
}

// Writes the low 16 bits of the code point as 1, 2 or 3 bytes and moves the
// cursor past them. No terminator is written.
void UTF8_EncodeChar(char** cursor, int codePoint);

// Number of code points; null counts as empty.
int UTF8_Length(const char* text);

// 0 when both texts hold the same code points, ASCII letters compared without
// case, and end together; otherwise non-zero.
int UTF8_CompareNoCase(const char* a, const char* b);

// Compares at most n code points: 0 when they match (or both texts end equal
// before that), else the difference a - b of the first differing code points,
// an ended text counting as 0.
int UTF8_CompareN(const char* a, const char* b, int n);

// The first code point position of text where wanted begins, or null. An
// empty wanted text is found at the start of a non-empty text; an empty or
// null text gives null.
const char* UTF8_Find(const char* text, const char* wanted);
inline char* UTF8_Find(char* text, const char* wanted) {
    return const_cast<char*>(UTF8_Find(static_cast<const char*>(text), wanted));
}
