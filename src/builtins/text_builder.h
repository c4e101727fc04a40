// A growing text in one memory-manager block, handed over to a string value
// without another copy. Texts are bounded by what a string record can hold;
// a text that would grow past that stops growing and becomes the empty text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rvalue.h"

class TextBuilder {
public:
    // Longest text a string record holds (its length is a signed 32-bit count).
    static constexpr size_t kMaxLength = INT32_MAX - 1;

    TextBuilder() = default;
    explicit TextBuilder(size_t reserve) { Reserve(reserve); }
    ~TextBuilder();
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    // False (and the builder failed) when the text would pass kMaxLength.
    bool Reserve(size_t length);
    void Append(const char* bytes, size_t length);
    void Append(const char* text);
    void AppendByte(char byte) {
        if (m_length + 1 < m_capacity) {
            m_data[m_length++] = byte;
            m_data[m_length] = '\0';
        } else {
            Append(&byte, 1);
        }
    }
    // Writes the code point as 1 to 3 UTF-8 bytes (its low 16 bits); a code
    // point of 0 would end the text and is left out.
    void AppendChar(int codePoint) {
        if (codePoint > 0 && codePoint < 0x80) {
            AppendByte(static_cast<char>(codePoint));
        } else {
            AppendWideChar(codePoint);
        }
    }

    size_t Length() const { return m_length; }
    bool Failed() const { return m_failed; }

    // Releases result and makes it a string holding the text (the empty text
    // after a failure); the builder is empty afterwards.
    void MoveInto(RValue& result);

private:
    void AppendWideChar(int codePoint);

    char* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
    bool m_failed = false;
};
