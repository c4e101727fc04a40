/*
 * Builds a zero-terminated text in one growing block and hands that block to a string value
 * without copying. Appends go through Reserve, and a failure there sticks until MoveInto, which
 * then gives the empty text and resets the builder for reuse.
 */
#include "builtins/text_builder.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/utf8.h"

TextBuilder::~TextBuilder() {
    MemoryManager_Free(m_data);
}

bool TextBuilder::Reserve(size_t length) {
    if (m_failed) return false;
    if (length > kMaxLength) {
        m_failed = true;
        return false;
    }
    if (length + 1 <= m_capacity) return true;
    size_t capacity = m_capacity < 32 ? 32 : m_capacity;
    // Doubles from 32, so 100 bytes need 101 and get 128. Near the limit it jumps to kMaxLength +
    // 1, which ends the loop without passing the bound.
    while (capacity < length + 1)
        capacity = capacity > kMaxLength / 2 ? kMaxLength + 1 : capacity * 2;
    m_data = static_cast<char*>(MemoryManager_Realloc(m_data, capacity, __FILE__, __LINE__));
    m_capacity = capacity;
    return true;
}

void TextBuilder::Append(const char* bytes, size_t length) {
    // The subtraction avoids overflow in the sum, and an empty append is not a failure.
    if (length == 0 || length > kMaxLength - m_length || !Reserve(m_length + length)) {
        if (length != 0) m_failed = true;
        return;
    }
    std::memcpy(m_data + m_length, bytes, length);
    m_length += length;
    m_data[m_length] = '\0';
}

void TextBuilder::Append(const char* text) {
    if (text != nullptr) Append(text, std::strlen(text));
}

void TextBuilder::AppendWideChar(int codePoint) {
    if ((codePoint & 0xFFFF) == 0) return;
    char bytes[3];
    char* cursor = bytes;
    UTF8_EncodeChar(&cursor, codePoint);
    Append(bytes, static_cast<size_t>(cursor - bytes));
}

void TextBuilder::MoveInto(RValue& result) {
    if (m_failed || m_data == nullptr) {
        RValue_SetString(&result, "");
    } else {
        RValueString* record = RValueString_New(nullptr);
        record->m_pString = m_data;
        record->m_size = static_cast<int32_t>(m_length);
        RValue_Release(&result);
        result.v64 = 0;
        result.pRefString = record;
        result.kind = VALUE_STRING;
        // The string record owns the block now; without this the free below would release it.
        m_data = nullptr;
    }
    MemoryManager_Free(m_data);
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
    m_failed = false;
}
