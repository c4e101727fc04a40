/*
 * Turns script values into hexadecimal text and back. The writer appends fields to a doubling
 * buffer that Take hands over; the reader decodes all digits to bytes in Open and then walks them
 * with one position. Both sides must agree on field order and on the depth limit. A malformed mark
 * stays until the next Open: Value then refuses further records, and the caller asks Malformed
 * when it has finished reading.
 */
#include "data/ds/ds_text.h"

#include <cstring>

#include "core/console.h"
#include "data/ds/ds_value.h"
#include "core/memory_manager.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Gives -1 for a character that is no digit, which is how Open finds the end of the bytes.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Kinds whose record carries nothing beyond the kind word and which read back
// with a zero payload; any other kind word reads back as undefined.
bool KeepsKindWithoutPayload(uint32_t kind) {
    switch (kind) {
        case VALUE_PTR:
        case VALUE_UNDEFINED:
        case VALUE_OBJECT:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        case VALUE_BOOL:
            return true;
        default:
            return false;
    }
}

}  // namespace

DSTextWriter::~DSTextWriter() {
    MemoryManager_Free(m_text);
}

void DSTextWriter::Reserve(size_t more) {
    // The extra 1 is the terminator Take writes. With 60 characters used and 8 more wanted, 69 are
    // needed, so a capacity of 64 becomes 128.
    if (m_length + more + 1 <= m_capacity) return;
    size_t capacity = m_capacity < 64 ? 64 : m_capacity;
    while (capacity < m_length + more + 1)
        capacity *= 2;
    m_text = static_cast<char*>(MemoryManager_Realloc(m_text, capacity, __FILE__, __LINE__));
    m_capacity = capacity;
}

void DSTextWriter::Bytes(const void* bytes, size_t length) {
    Reserve(length * 2);
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        // The high half goes first. The header 201 has the low byte 0xC9 and is written as
        // C9000000.
        m_text[m_length++] = kDigits[p[i] >> 4];
        m_text[m_length++] = kDigits[p[i] & 15];
    }
}

void DSTextWriter::Int32(int32_t x) {
    const auto u = static_cast<uint32_t>(x);
    // Shifting the bytes out, low one first, gives the same text whatever the byte order of the
    // machine.
    const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                          static_cast<uint8_t>(u >> 24)};
    Bytes(b, 4);
}

void DSTextWriter::Double(double x) {
    uint64_t u;
    std::memcpy(&u, &x, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(u >> (8 * i));
    Bytes(b, 8);
}

void DSTextWriter::Value(const RValue* v) {
    ValueAt(v, 0);
}

// The depth is the number of arrays around this value, 0 at the outside. An array at depth 63 is
// written with no rows, so nothing is ever written at depth 64, where the reader rejects an array.
void DSTextWriter::ValueAt(const RValue* v, int depth) {
    Int32(static_cast<int32_t>(v->kind));
    switch (v->kind) {
        case VALUE_REAL:
            Double(v->val);
            break;
        case VALUE_STRING: {
            const int32_t length = DSValue_TextLength(v);
            Int32(length);
            Bytes(DSValue_Text(v), static_cast<size_t>(length));
            break;
        }
        case VALUE_ARRAY: {
            const RValueArray* array = v->pRefArray;
            // Arrays may hold themselves; beyond the depth limit they are cut off.
            if (array == nullptr || array->pArray == nullptr || depth + 1 >= DS_TEXT_MAX_DEPTH) {
                Int32(0);
                break;
            }
            Int32(array->length);
            for (int32_t i = 0; i < array->length; ++i) {
                const RValueArrayRow& row = array->pArray[i];
                // A row without a block is written as empty whatever its length field says, since
                // the reader expects exactly as many values as the length announces.
                const int32_t length = row.pArray == nullptr ? 0 : row.length;
                Int32(length);
                for (int32_t j = 0; j < length; ++j)
                    ValueAt(&row.pArray[j], depth + 1);
            }
            break;
        }
        default:
            break;
    }
}

char* DSTextWriter::Take() {
    // Allocates even when nothing was written, so the terminator has a place and the result is an
    // empty text rather than null.
    Reserve(0);
    m_text[m_length] = '\0';
    char* text = m_text;
    // The caller owns the block from here on. Dropping the pointer keeps the destructor from
    // freeing it and lets the writer start again from nothing.
    m_text = nullptr;
    m_length = m_capacity = 0;
    return text;
}

DSTextReader::~DSTextReader() {
    MemoryManager_Free(m_bytes);
}

int32_t DSTextReader::Open(const char* text) {
    MemoryManager_Free(m_bytes);
    m_bytes = nullptr;
    m_size = m_position = 0;
    m_malformed = false;
    if (text == nullptr) return 0;
    const size_t length = std::strlen(text);
    size_t digits = 0;
    while (digits < length && DigitValue(text[digits]) >= 0)
        ++digits;
    // The digits before the bad character are still decoded, so the header can be right while the
    // text is malformed. Callers must check both.
    if (digits < length) m_malformed = true;
    m_size = digits / 2;
    if (m_size > 0) {
        m_bytes = static_cast<uint8_t*>(MemoryManager_Alloc(m_size, __FILE__, __LINE__, false));
        for (size_t i = 0; i < m_size; ++i) {
            m_bytes[i] = static_cast<uint8_t>(DigitValue(text[2 * i]) * 16 + DigitValue(text[2 * i + 1]));
        }
    }
    return Int32();
}

int32_t DSTextReader::Int32() {
    // A partial field uses up the rest of the bytes, so later reads give 0 as well instead of
    // picking up its tail. This alone does not mark the text malformed.
    if (Remaining() < 4) {
        m_position = m_size;
        return 0;
    }
    const uint8_t* p = m_bytes + m_position;
    m_position += 4;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

double DSTextReader::Double() {
    if (Remaining() < 8) {
        m_position = m_size;
        return 0.0;
    }
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | m_bytes[m_position + static_cast<size_t>(i)];
    m_position += 8;
    double x;
    std::memcpy(&x, &u, 8);
    return x;
}

bool DSTextReader::Count(int32_t* out, int64_t minBytes) {
    const int32_t n = Int32();
    // Checked before the caller allocates, so a short text cannot ask for a huge block. A count of
    // 3 with 16 bytes each needs 48 bytes left. The product is taken in 64 bits so that it cannot
    // overflow.
    if (n < 0 || n > DS_MAX_SLOTS || static_cast<int64_t>(n) * minBytes > static_cast<int64_t>(Remaining())) {
        Reject();
        return false;
    }
    *out = n;
    return true;
}

bool DSTextReader::String(RValue* slot, int32_t length) {
    // The sign is tested first because a negative length cast to size_t would become a very large
    // number.
    if (length < 0 || static_cast<size_t>(length) > Remaining()) {
        Reject();
        return false;
    }
    if (length == 0) {
        // A string without text.
        slot->pRefString = nullptr;
        slot->kind = VALUE_STRING;
        return true;
    }
    DSValue_SetBytes(slot, m_bytes + m_position, length);
    m_position += static_cast<size_t>(length);
    return true;
}

bool DSTextReader::Value(RValue* slot, bool legacy) {
    if (m_malformed) return false;
    return legacy ? LegacyValue(slot) : ValueAt(slot, 0);
}

// Reads kind, real, length and then the text. Every kind other than real comes back as a string.
bool DSTextReader::LegacyValue(RValue* slot) {
    DSValue_Release(slot);
    const auto kind = static_cast<uint32_t>(Int32());
    const double real = Double();
    const int32_t length = Int32();
    // Old texts hold a real and a text in every record; the kind picks one.
    if (kind == VALUE_REAL) {
        // A real does not use its text, but the bytes must be stepped over or the next record
        // would start in the middle of them.
        if (length < 0 || static_cast<size_t>(length) > Remaining()) {
            Reject();
            return false;
        }
        m_position += static_cast<size_t>(length);
        slot->val = real;
        slot->kind = VALUE_REAL;
        return true;
    }
    return String(slot, length);
}

// Calls itself for array elements and stops at the first malformed part. The slot is released
// first, so the cases below can write its fields directly.
bool DSTextReader::ValueAt(RValue* slot, int depth) {
    DSValue_Release(slot);
    const auto kind = static_cast<uint32_t>(Int32());
    switch (kind) {
        case VALUE_REAL:
            slot->val = Double();
            slot->kind = VALUE_REAL;
            return true;
        case VALUE_STRING:
            return String(slot, Int32());
        case VALUE_ARRAY: {
            if (depth >= DS_TEXT_MAX_DEPTH) {
                Reject();
                return false;
            }
            int32_t rows = 0;
            if (!Count(&rows, 4)) return false;
            slot->kind = VALUE_ARRAY;
            // The array is attached to the slot before its rows are read. A failure further down
            // then leaves a partial array that goes when the slot is released.
            slot->pRefArray = RValueArray_New(slot);
            if (rows == 0) return true;
            RValueArray* array = slot->pRefArray;
            array->pArray = static_cast<RValueArrayRow*>(
                MemoryManager_Alloc(static_cast<size_t>(rows) * sizeof(RValueArrayRow), __FILE__, __LINE__, true));
            array->length = rows;
            for (int32_t i = 0; i < rows; ++i) {
                int32_t length = 0;
                // Each value needs at least its 4-byte kind word, just as each row above needs at
                // least its 4-byte length.
                if (!Count(&length, 4)) return false;
                if (length == 0) continue;
                RValueArrayRow& row = array->pArray[i];
                row.pArray = static_cast<RValue*>(
                    MemoryManager_Alloc(static_cast<size_t>(length) * sizeof(RValue), __FILE__, __LINE__, true));
                row.length = length;
                for (int32_t j = 0; j < length; ++j) {
                    if (!ValueAt(&row.pArray[j], depth + 1)) return false;
                }
            }
            return true;
        }
        default:
            // An unknown kind leaves the slot undefined as released and is not an error; reading
            // goes on right after the kind word.
            if (KeepsKindWithoutPayload(kind)) slot->kind = kind;
            return true;
    }
}

void DSText_ReportMalformed(const char* what) {
    DebugConsole->Output("%s: malformed text, the structure is left empty\n", what);
}
