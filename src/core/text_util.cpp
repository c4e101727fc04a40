/*
 * Copies, trims and reformats small texts. Text_Copy, Platform_GetEnv and Text_SetTrimmed all end
 * in Text_CopyBytes, which allocates one byte more than the text for its NUL. Hash conversion and
 * pointer formatting allocate nothing and write into the caller's buffer. No state is kept between
 * calls.
 */
#include "core/text_util.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory_manager.h"
#include "core/utf8.h"

namespace {

inline bool IsAsciiSpace(unsigned char c) {
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    // Bytes of 0x80 and up do not match, so trimming leaves UTF-8 sequences whole.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

char* Text_Copy(const char* text) {
    return text != nullptr ? Text_CopyBytes(text, std::strlen(text)) : nullptr;
}

char* Text_CopyBytes(const char* bytes, size_t length) {
    auto* copy = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, false));
    if (length != 0) std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

int Text_ConvertHashNewlines(char* text) {
    if (text == nullptr) return 0;
    const char* read = text;
    char* write = text;
    // The last code point written, so that "\#" can turn it into '#'.
    char* lastStart = nullptr;
    int last = 0;
    int count = 0;
    while (*read != 0) {
        const char* start = read;
        const int c = UTF8_DecodeChar(&read);
        const auto lead = static_cast<unsigned char>(*start);
        // Repeats the decoder's lead-byte rule: 0xC3 claims 2 bytes, 0xE2 claims 3. If the text
        // ends after 0xE2 0x82, the decoder moves only 2, and the partial sequence is dropped.
        const long claimed = lead < 0x80 ? 1 : (lead & 0x20) != 0 ? 3 : 2;
        // A sequence cut short by the zero ends the text.
        if (read - start < claimed) break;
        if (c == '#') {
            if (lastStart != nullptr && last == '\\') {
                *lastStart = '#';
                // In "a\#b" the backslash at index 1 has become '#', so writing resumes at index
                // 2. The count stays as it is because the backslash was already counted; the
                // result "a#b" returns 3.
                write = lastStart + 1;
                last = '#';
                continue;
            }
            lastStart = write;
            *write++ = '\r';
            last = '\r';
            ++count;
            continue;
        }
        // The bytes go back as they came, so odd sequences keep their bytes
        // and the write cursor never passes the read cursor.
        lastStart = write;
        while (start < read)
            *write++ = *start++;
        last = c;
        ++count;
    }
    *write = '\0';
    return count;
}

char* Platform_GetEnv(const char* name) {
    if (name == nullptr || *name == 0) return nullptr;
    const char* value = std::getenv(name);
    if (value == nullptr) return nullptr;
    return Text_Copy(value);
}

char* Text_NarrowFromWide(const char16_t* text) {
    if (text == nullptr) return nullptr;
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    // The loop below fills only length bytes, so the closing NUL has to come from the block
    // itself, requested here with true where Text_CopyBytes passes false.
    auto* narrow = static_cast<char*>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, true));
    for (size_t i = 0; i < length; ++i)
        narrow[i] = static_cast<char>(text[i] & 0xFF);
    return narrow;
}

void Text_SetTrimmed(char** address, const char* source) {
    if (address == nullptr) return;
    char* copy = nullptr;
    // The copy is made before the old text goes, so a text may be trimmed onto itself.
    if (source != nullptr) {
        const auto* begin = reinterpret_cast<const unsigned char*>(source);
        const unsigned char* end = begin + std::strlen(source);
        while (begin < end && IsAsciiSpace(*begin))
            ++begin;
        // A text of white space alone leaves begin equal to end and gives an empty text, not null.
        while (end > begin && IsAsciiSpace(end[-1]))
            --end;
        copy = Text_CopyBytes(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
    }
    MemoryManager_Free(*address);
    *address = copy;
}

void Text_FormatPointer(char (&out)[kPointerTextSize], const void* pointer) {
    static const char kDigits[] = "0123456789ABCDEF";
    auto address = reinterpret_cast<uintptr_t>(pointer);
    // Fills from the last digit backwards, lowest four bits first, so high zero digits become the
    // padding.
    for (int i = kPointerTextSize - 2; i >= 0; --i) {
        out[i] = kDigits[address & 0xF];
        address >>= 4;
    }
    out[kPointerTextSize - 1] = '\0';
}
