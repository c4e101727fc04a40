// The byte-stream text form shared by the stack, queue, list, priority queue
// and grid: little-endian s32 and f64 fields and value records, written as
// two uppercase hexadecimal digits per byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rvalue.h"

enum DSTextHeader : int32_t {
    DS_TEXT_STACK = 101,
    DS_TEXT_QUEUE = 201,
    DS_TEXT_LIST = 301,
    DS_TEXT_PRIORITY = 501,
    DS_TEXT_GRID = 601,
};

// Arrays nest at most this many levels in a text: the writer leaves the
// innermost level empty, and a text nesting them deeper is malformed.
constexpr int DS_TEXT_MAX_DEPTH = 64;

class DSTextWriter {
public:
    DSTextWriter() = default;
    ~DSTextWriter();
    DSTextWriter(const DSTextWriter&) = delete;
    DSTextWriter& operator=(const DSTextWriter&) = delete;

    void Int32(int32_t x);
    void Double(double x);
    void Bytes(const void* bytes, size_t length);
    void Value(const RValue* v);
    // The text, a memory-manager block the caller frees.
    char* Take();

private:
    void ValueAt(const RValue* v, int depth);
    void Reserve(size_t more);

    char* m_text = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

class DSTextReader {
public:
    DSTextReader() = default;
    ~DSTextReader();
    DSTextReader(const DSTextReader&) = delete;
    DSTextReader& operator=(const DSTextReader&) = delete;

    // Decodes the digits (either case). Returns the header, the first s32,
    // or 0 when the text is too short to hold one. A character that is not a
    // digit ends the bytes and makes the text malformed; a lone last digit is
    // ignored.
    int32_t Open(const char* text);
    bool Malformed() const { return m_malformed; }

    // Reads past the end give 0, as does a field that is only partly there.
    int32_t Int32();
    double Double();
    // A count of items each needing at least `minBytes`: the text is
    // malformed when it is negative, more than the remaining bytes can hold
    // or more than a value block may hold.
    bool Count(int32_t* out, int64_t minBytes);
    // One value record into the slot (released first). False when malformed.
    bool Value(RValue* slot, bool legacy);
    size_t Remaining() const { return m_size - m_position; }
    // Marks the text malformed for a reason the caller found.
    void Reject() { m_malformed = true; }

private:
    bool ValueAt(RValue* slot, int depth);
    bool LegacyValue(RValue* slot);
    bool String(RValue* slot, int32_t length);

    uint8_t* m_bytes = nullptr;
    size_t m_size = 0;
    size_t m_position = 0;
    bool m_malformed = false;
};

// Writes the line that says a structure's text was malformed and left it empty.
void DSText_ReportMalformed(const char* what);
