/*
 * Implements the string builtins of the script language on UTF-8 text ended by a zero byte.
 * Scripts count characters from 1, while the code walks byte pointers, so a routine first turns a
 * character position into a pointer with SkipChars and then copies byte ranges. Searching,
 * counting and replacing share TextSearch, which compares bytes when both texts allow it and
 * decoded characters otherwise. New text is normally collected in a TextBuilder and moved into
 * result as the last step, after the arguments have been read.
 */
#include "builtins/function_string.h"

#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "builtins/text_builder.h"
#include "builtins/user_locale.h"
#include "core/utf8.h"
#include "script/value_getters.h"
#include "script/value_text.h"

namespace {

// string_format writes into a buffer of this size; longer texts are cut.
constexpr size_t kFormatBuffer = 256;
// A double's exact decimal expansion has at most 1074 fractional digits;
// further decimals are zeros.
constexpr int kExactDecimals = 1100;

// Moves the cursor past one character; false at the end of the text.
bool SkipChar(const char** p) {
    // The terminator is never stepped over, so a cursor cannot leave the text.
    if (**p == '\0') return false;
    const char* before = *p;
    UTF8_DecodeChar(p);
    // A decode that does not advance counts as the end of the text; otherwise a loop built on this
    // could run for ever.
    return *p != before;
}

// The cursor after at most count characters from text.
const char* SkipChars(const char* text, int64_t count) {
    // A count of 0 or less returns text itself, and a count beyond the end returns the terminator.
    // In "aéb" two characters lead to byte offset 3, as é takes two bytes.
    const char* p = text;
    for (; count > 0 && *p != '\0'; --count) {
        // A byte below 0x80 is a whole character, so the decoder is needed only for the others.
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
        } else if (!SkipChar(&p)) {
            break;
        }
    }
    return p;
}

// True when every character of the text is written the one way
// UTF8_EncodeChar writes its code point. Between two such texts equal
// characters are equal bytes, and a byte that is not a continuation byte
// starts a character, so a search may compare bytes. *ascii tells whether
// every byte is below 0x80.
bool IsCanonical(const char* text, size_t* length, bool* ascii) {
    // When this returns false, ascii may describe only the part read so far; TextSearch then
    // leaves byte mode off and does not rely on it.
    size_t n = std::strlen(text);
    *length = n;
    *ascii = true;
    size_t i = 0;
    // ASCII runs eight bytes at a time.
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        // Copied and not read through a cast pointer, since text + i need not be aligned for a
        // 64-bit load.
        std::memcpy(&word, text + i, sizeof word);
        // The mask picks the top bit of each of the eight bytes. One set bit ends the fast loop,
        // and the loop below starts again at the first byte of that word, which is a character
        // start because all before it is ASCII.
        if ((word & 0x8080808080808080u) != 0) break;
    }
    const char* p = text + i;
    while (*p != '\0') {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        *ascii = false;
        const char* next = p;
        int c = UTF8_DecodeChar(&next);
        char bytes[3];
        char* end = bytes;
        UTF8_EncodeChar(&end, c);
        auto count = static_cast<size_t>(next - p);
        // The character must encode back to the very bytes it came from. A longer spelling of the
        // same code point would be equal as a character but different as bytes, and a byte search
        // would miss it.
        if (c == 0 || static_cast<size_t>(end - bytes) != count || std::memcmp(bytes, p, count) != 0) return false;
        p = next;
    }
    return true;
}

bool IsContinuation(char byte) {
    // Continuation bytes have the form 10xxxxxx: 0xA9 is one, while 0xC3 starts a character.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Finds one text in another character by character, the way the string
// builtins define a match (equal code points); on canonical texts it compares
// bytes instead, which finds the same positions.
class TextSearch {
public:
    // Both pointers are kept, not copied, so the texts must outlive the search. A null wanted
    // gives length 0 and an object that is not searchable.
    TextSearch(const char* text, const char* wanted)
        : m_text(text), m_wanted(wanted), m_wantedLength(wanted != nullptr ? UTF8_Length(wanted) : 0) {
        bool wantedAscii = false;
        // The order of the tests matters: with nothing to find, neither text is scanned. One text
        // that is not canonical is enough to make the whole search go by characters.
        m_bytes = m_wantedLength > 0 && IsCanonical(text, &m_textBytes, &m_ascii) &&
                  IsCanonical(wanted, &m_wantedBytes, &wantedAscii);
    }

    // A text without a whole character is never found.
    bool Searchable() const { return m_wantedLength > 0; }
    // Counted in characters, not bytes, so a caller steps over a match with SkipChars.
    int WantedLength() const { return m_wantedLength; }

    // The first match at or after the character start p, null when none.
    const char* Next(const char* p) const {
        if (m_bytes) {
            // p must point into the text given to the constructor, since the bytes left are worked
            // out from the distance to its start.
            size_t left = m_textBytes - static_cast<size_t>(p - m_text);
            return static_cast<const char*>(memmem(p, left, m_wanted, m_wantedBytes));
        }
        while (*p != '\0') {
            // The slow way tries each character start in turn, so a match cannot begin in the
            // middle of a character.
            if (UTF8_CompareN(p, m_wanted, m_wantedLength) == 0) return p;
            if (!SkipChar(&p)) break;
        }
        return nullptr;
    }

    // Characters from the start of the text to p.
    int IndexOf(const char* p) const {
        // In pure ASCII the byte offset is already the character index.
        if (m_bytes && m_ascii) return static_cast<int>(p - m_text);
        int index = 0;
        if (m_bytes) {
            // Counts the bytes that start a character. With é then a, the bytes are C3 A9 61; a
            // match at offset 2 passes C3, which counts, and A9, which does not, giving index 1.
            for (const char* q = m_text; q < p; ++q)
                index += IsContinuation(*q) ? 0 : 1;
        } else {
            for (const char* q = m_text; q < p && SkipChar(&q);)
                ++index;
        }
        return index;
    }

private:
    const char* m_text;
    const char* m_wanted;
    int m_wantedLength;
    bool m_bytes = false;
    bool m_ascii = false;
    size_t m_textBytes = 0;
    size_t m_wantedBytes = 0;
};

// Takes a length, so a slice from the middle of a text can be passed without a terminator.
void SetText(RValue& result, const char* bytes, size_t length) {
    TextBuilder text;
    text.Append(bytes, length);
    text.MoveInto(result);
}

void Replace(RValue& result, const char* text, const char* wanted, const char* replacement, bool all) {
    TextBuilder out(std::strlen(text));
    const char* remainder = text;
    TextSearch search(text, wanted);
    size_t replacementLength = std::strlen(replacement);
    // A wanted text without characters skips the loop, and the whole text is then copied unchanged
    // at the end.
    while (*remainder != '\0' && search.Searchable()) {
        const char* match = search.Next(remainder);
        if (match == nullptr) break;
        out.Append(remainder, static_cast<size_t>(match - remainder));
        out.Append(replacement, replacementLength);
        // Goes on behind the match, so replacements are not searched again and matches do not
        // overlap: "aaa" with "aa" replaced by "b" gives "ba". The step is in characters because a
        // match found by characters may differ from wanted in its byte length.
        remainder = SkipChars(match, search.WantedLength());
        if (!all) break;
    }
    out.Append(remainder);
    out.MoveInto(result);
}

// Keeps the characters whose code points the filter accepts.
void Filter(RValue& result, const char* text, bool (*keep)(int)) {
    TextBuilder out;
    const char* p = text;
    while (*p != '\0') {
        int c = UTF8_DecodeChar(&p);
        if (keep(c)) out.AppendChar(c);
    }
    out.MoveInto(result);
}

// Only the 26 ASCII letters in both cases count, so string_letters drops é.
bool IsLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsLetterOrDigit(int c) {
    return IsLetter(c) || IsDigit(c);
}

int LowerCase(locale_t locale, const UserCaseTables& tables, int c) {
    // ASCII goes through the tables, which spares a locale call for each character; the index must
    // stay below 128.
    if (c < 128) return tables.lower[c];
    if (locale == nullptr) return c;
    auto wide = static_cast<wint_t>(c);
    // Only a character the locale classes as upper case is converted, and the rest come back as
    // they are.
    return iswupper_l(wide, locale) ? static_cast<int>(towlower_l(wide, locale)) : c;
}

int UpperCase(locale_t locale, const UserCaseTables& tables, int c) {
    if (c < 128) return tables.upper[c];
    if (locale == nullptr) return c;
    auto wide = static_cast<wint_t>(c);
    return iswlower_l(wide, locale) ? static_cast<int>(towupper_l(wide, locale)) : c;
}

void MapCase(RValue& result, const char* text, bool upper) {
    // Locale and tables are fetched once for the whole text and not for each character.
    locale_t locale = UserLocale_CType();
    const UserCaseTables& tables = UserLocale_CaseTables();
    // The input length is only a first estimate; a converted character may need a different number
    // of bytes.
    TextBuilder out(std::strlen(text));
    const char* p = text;
    while (*p != '\0') {
        int c = static_cast<unsigned char>(*p) < 0x80 ? *p++ : UTF8_DecodeChar(&p);
        out.AppendChar(upper ? UpperCase(locale, tables, c) : LowerCase(locale, tables, c));
    }
    out.MoveInto(result);
}

// printf's "%W.Df" into a buffer of kFormatBuffer bytes: a negative width
// pads on the right; a text longer than the buffer is cut at its end.
void FormatFixed(TextBuilder& out, double value, int64_t width, int64_t decimals) {
    bool left = width < 0;
    // Negated as an unsigned number, which is defined even for the smallest int64_t. A width of -8
    // gives a minimum of 8 with the padding on the right.
    uint64_t minimum = left ? 0 - static_cast<uint64_t>(width) : static_cast<uint64_t>(width);
    int64_t precision = decimals < 0 ? 0 : decimals;
    // Large enough for the longest case: a sign, 309 digits before the point, the point and 1100
    // decimals make 1411 bytes.
    char number[kExactDecimals + 400];
    int digits = static_cast<int>(std::min<int64_t>(precision, kExactDecimals));
    auto converted = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, digits);
    size_t numberLength = converted.ec == std::errc() ? static_cast<size_t>(converted.ptr - number) : 0;
    // Decimals beyond the limit are added as plain zeros: a precision of 1500 converts 1100 digits
    // and leaves 400 zeros to emit.
    uint64_t zeros = static_cast<uint64_t>(precision - digits);
    uint64_t length = numberLength + zeros;
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // padding.
    uint64_t padding = minimum > length ? minimum - length : 0;

    // One byte is kept back for the terminator such a buffer would need, so at most 255 bytes come
    // out. Padding on the left uses up this room first: value 5 with width 300 and no decimals
    // asks for 299 spaces, and the digit itself is cut.
    size_t room = kFormatBuffer - 1;
    auto emit = [&](const char* bytes, uint64_t count) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, room));
        out.Append(bytes, n);
        room -= n;
    };
    auto emitRepeated = [&](char c, uint64_t count) {
        for (; count > 0 && room > 0; --count, --room)
            out.AppendByte(c);
    };
    if (!left) emitRepeated(' ', padding);
    emit(number, numberLength);
    emitRepeated('0', zeros);
    if (left) emitRepeated(' ', padding);
}

}  // namespace

int String_Find(const char* text, const char* wanted) {
    // The result is a character index from 0, or -1 when there is no match, which includes a null
    // or empty text.
    if (text == nullptr || *text == '\0') return -1;
    TextSearch search(text, wanted);
    const char* match = search.Searchable() ? search.Next(text) : nullptr;
    return match != nullptr ? search.IndexOf(match) : -1;
}

int String_Count(const char* text, const char* wanted) {
    if (text == nullptr) return 0;
    TextSearch search(text, wanted);
    if (!search.Searchable()) return 0;
    int count = 0;
    const char* p = text;
    while (*p != '\0') {
        const char* match = search.Next(p);
        if (match == nullptr) break;
        ++count;
        p = match;
        // Moves one character past the start of the match and not past its end, so overlapping
        // matches count: "aa" occurs twice in "aaa", although Replace would handle it once.
        if (!SkipChar(&p)) break;
    }
    return count;
}

BUILTIN_ROUTINE(F_Real) {
    RValue_SetReal(&result, RValue_ToReal(&args[0]));
}

BUILTIN_ROUTINE(F_String) {
    // The text grows in a block of its own, which the string then keeps:
    // nearly its exact size for a single value.
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    RValue_AppendText(&cursor, &start, &capacity, &args[0]);
    // Nothing was appended, so there is no block to hand over.
    if (start == nullptr) {
        RValue_SetString(&result, "");
        return;
    }
    RValueString* record = RValueString_New(nullptr);
    // The record takes over the block, which is why it is not freed here.
    record->m_pString = start;
    record->m_size = static_cast<int32_t>(cursor - start);
    // Released only now, after the argument has been turned into text.
    RValue_Release(&result);
    result.pRefString = record;
    result.kind = VALUE_STRING;
}

BUILTIN_ROUTINE(F_Int64) {
    // The argument is converted before result is released, so the value is in hand before anything
    // is given up.
    int64_t value = RValue_ToInt64(&args[0]);
    RValue_Release(&result);
    RValue_InitInt64(&result, value);
}

BUILTIN_ROUTINE(F_Ptr) {
    int64_t value = RValue_ToPointer(&args[0]);
    RValue_Release(&result);
    RValue_InitPointer(&result, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
}

BUILTIN_ROUTINE(F_StringFormat) {
    if (args[0].Kind() == VALUE_STRING) {
        // A value that is already a string passes through, and both width arguments are ignored.
        RValue_Assign(&result, &args[0]);
        return;
    }
    double value = QVGR(args, 0);
    int64_t total = QVGI32(args, 1);
    int64_t decimals = QVGI32(args, 2);
    TextBuilder out;
    // The decimals are added to the requested total: 3.14159 with total 5 and 2 decimals is set in
    // width 7, three spaces and "3.14". Both are held in 64 bits, so the sum of two 32-bit numbers
    // cannot overflow.
    FormatFixed(out, value, total + decimals, decimals);
    out.MoveInto(result);
}

BUILTIN_ROUTINE(F_Chr) {
    auto code = static_cast<uint32_t>(QVGI32(args, 0));
    auto signedCode = static_cast<int32_t>(code);
    char bytes[3];
    size_t length;
    if (signedCode <= 127) {
        bytes[0] = static_cast<char>(code & 0x7F);
        // Code 0 gives an empty string, since a zero byte would end the text anyway.
        length = bytes[0] != '\0' ? 1 : 0;
    } else if (signedCode <= 2047) {
        // Two bytes carry 5 and 6 bits of the code: 233 becomes C3 A9.
        bytes[0] = static_cast<char>(0xC0 | ((code >> 6) & 0x1F));
        bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
        length = 2;
    } else {
        // Three bytes carry 4, 6 and 6 bits, so 8364 becomes E2 82 AC. Bits above the lowest 16
        // are dropped.
        bytes[0] = static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
        length = 3;
    }
    SetText(result, bytes, length);
}

BUILTIN_ROUTINE(F_AnsiChar) {
    // Stores a single raw byte without encoding it, unlike F_Chr. Only the low eight bits count,
    // so 321 gives the same byte as 65.
    char byte = static_cast<char>(QVGI32(args, 0) & 0xFF);
    SetText(result, &byte, byte != '\0' ? 1 : 0);
}

BUILTIN_ROUTINE(F_Ord) {
    const char* p = Builtin_TextArg(args, 0);
    RValue_SetReal(&result, UTF8_DecodeChar(&p));
}

BUILTIN_ROUTINE(F_StringLength) {
    RValue_SetReal(&result, UTF8_Length(QVGS(args, 0)));
}

BUILTIN_ROUTINE(F_StringPos) {
    const char* wanted = Builtin_TextArg(args, 0);
    const char* text = Builtin_TextArg(args, 1);
    // The search counts from 0 and answers -1 for no match; adding 1 gives the script's positions
    // from 1, with 0 for not found.
    RValue_SetReal(&result, String_Find(text, wanted) + 1);
}

BUILTIN_ROUTINE(F_StringCopy) {
    const char* text = Builtin_TextArg(args, 0);
    int64_t index = QVGI32(args, 1);
    int64_t count = QVGI32(args, 2);
    // An index below 1 is moved to 1 and the count is not shortened for it. From "héllo", index 2
    // and count 3 give "éll", which is four bytes.
    if (index < 1) index = 1;
    const char* start = SkipChars(text, index - 1);
    const char* end = SkipChars(start, count);
    SetText(result, start, static_cast<size_t>(end - start));
}

BUILTIN_ROUTINE(F_StringCharAt) {
    const char* text = Builtin_TextArg(args, 0);
    int64_t index = QVGI32(args, 1);
    if (index < 1) index = 1;
    const char* start = SkipChars(text, index - 1);
    const char* end = SkipChars(start, 1);
    SetText(result, start, static_cast<size_t>(end - start));
}

BUILTIN_ROUTINE(F_StringOrdAt) {
    const char* text = Builtin_TextArg(args, 0);
    int64_t index = QVGI32(args, 1);
    if (index < 1) index = 1;
    const char* p = SkipChars(text, index - 1);
    // Past the last character, or in an empty text, the answer is -1 and not the code of the
    // terminator.
    RValue_SetReal(&result, *p != '\0' ? UTF8_DecodeChar(&p) : -1);
}

BUILTIN_ROUTINE(F_StringByteLength) {
    const char* text = QVGS(args, 0);
    RValue_SetReal(&result, text != nullptr ? static_cast<double>(std::strlen(text)) : 0.0);
}

BUILTIN_ROUTINE(F_StringByteAt) {
    const char* text = Builtin_TextArg(args, 0);
    int64_t index = QVGI32(args, 1);
    auto length = static_cast<int64_t>(std::strlen(text));
    if (length == 0) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    // Out of range positions use the nearest byte. An empty text has been answered above, since
    // clamp needs a lower bound that is not above the upper one.
    index = std::clamp<int64_t>(index, 1, length);
    // The byte is read as signed, so C3 comes back as -61.
    RValue_SetReal(&result, static_cast<int8_t>(text[index - 1]));
}

BUILTIN_ROUTINE(F_StringSetByteAt) {
    const char* text = Builtin_TextArg(args, 0);
    int64_t index = QVGI32(args, 1);
    int32_t byte = QVGI32(args, 2);
    size_t length = std::strlen(text);
    // The position counts bytes, not characters. A bad one is reported, and the script still gets
    // its text back unchanged.
    if (index < 1 || static_cast<uint64_t>(index) > length) {
        Builtin_ReportError("string_set_byte_at : index beyond end of string");
        SetText(result, text, length);
        return;
    }
    TextBuilder out;
    out.Append(text, length);
    out.MoveInto(result);
    // The byte may be 0, which ends the text there.
    char* bytes = result.pRefString->m_pString;
    bytes[index - 1] = static_cast<char>(byte & 0xFF);
    // The size is measured again because a zero byte shortens the text: "abc" with byte 2 set to 0
    // becomes "a" with size 1.
    result.pRefString->m_size = static_cast<int32_t>(std::strlen(bytes));
}

BUILTIN_ROUTINE(F_StringDelete) {
    const char* text = Builtin_TextArg(args, 0);
    int64_t i = static_cast<int64_t>(QVGI32(args, 1)) - 1;
    int64_t count = QVGI32(args, 2);
    int64_t n = UTF8_Length(text);
    // A start outside the text or a count below 1 removes nothing.
    if (i < 0 || i >= n || count <= 0) {
        SetText(result, text, std::strlen(text));
        return;
    }
    // Limited to the characters that are left. For "hello", index 2 and count 3, i is 1 and four
    // remain, so "ell" goes and "ho" is left.
    count = std::min(count, n - i);
    const char* cut = SkipChars(text, i);
    TextBuilder out(std::strlen(text));
    out.Append(text, static_cast<size_t>(cut - text));
    const char* p = SkipChars(cut, count);
    // The part behind the cut is decoded and encoded again, while the part before it is copied
    // byte for byte.
    while (*p != '\0')
        out.AppendChar(UTF8_DecodeChar(&p));
    out.MoveInto(result);
}

BUILTIN_ROUTINE(F_StringInsert) {
    const char* inserted = Builtin_TextArg(args, 0);
    const char* text = Builtin_TextArg(args, 1);
    // Clamped to the text, so position 10 in "abc" gives k = 3 and appends, and a position below 1
    // inserts at the front.
    int64_t k = std::clamp<int64_t>(static_cast<int64_t>(QVGI32(args, 2)) - 1, 0, UTF8_Length(text));
    const char* split = SkipChars(text, k);
    TextBuilder out;
    out.Append(text, static_cast<size_t>(split - text));
    out.Append(inserted);
    out.Append(split);
    out.MoveInto(result);
}

BUILTIN_ROUTINE(F_StringLower) {
    MapCase(result, Builtin_TextArg(args, 0), false);
}

BUILTIN_ROUTINE(F_StringUpper) {
    MapCase(result, Builtin_TextArg(args, 0), true);
}

BUILTIN_ROUTINE(F_StringRepeat) {
    const char* text = Builtin_TextArg(args, 0);
    int32_t count = QVGI32(args, 1);
    size_t length = std::strlen(text);
    TextBuilder out;
    // The whole size is reserved once before copying. If that fails, or there is nothing to
    // repeat, the result is an empty string.
    if (count > 0 && length > 0 && out.Reserve(length * static_cast<size_t>(count))) {
        for (int32_t k = 0; k < count; ++k)
            out.Append(text, length);
    }
    out.MoveInto(result);
}

BUILTIN_ROUTINE(F_StringLetters) {
    Filter(result, Builtin_TextArg(args, 0), IsLetter);
}

BUILTIN_ROUTINE(F_StringDigits) {
    Filter(result, Builtin_TextArg(args, 0), IsDigit);
}

BUILTIN_ROUTINE(F_StringLettersDigits) {
    Filter(result, Builtin_TextArg(args, 0), IsLetterOrDigit);
}

BUILTIN_ROUTINE(F_StringReplace) {
    const char* text = Builtin_TextArg(args, 0);
    const char* wanted = Builtin_TextArg(args, 1);
    const char* replacement = Builtin_TextArg(args, 2);
    Replace(result, text, wanted, replacement, false);
}

BUILTIN_ROUTINE(F_StringReplaceAll) {
    const char* text = Builtin_TextArg(args, 0);
    const char* wanted = Builtin_TextArg(args, 1);
    const char* replacement = Builtin_TextArg(args, 2);
    Replace(result, text, wanted, replacement, true);
}

BUILTIN_ROUTINE(F_StringCount) {
    // The wanted text is the first argument, as in F_StringPos, while the two replace routines
    // take the text first.
    const char* wanted = Builtin_TextArg(args, 0);
    const char* text = Builtin_TextArg(args, 1);
    RValue_SetReal(&result, String_Count(text, wanted));
}
