// Two outward forms of a value: the display text that string conversion and
// the message builtins print, and the value record that byte buffers (and
// with them the game save) hold.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

// ---- Display text ----
//
// The text grows in one memory-manager block: *start points at it, *cursor
// at its terminating NUL and *capacity is its size. All three may start as
// null/0; the block is then made on the first append.

// Appends one piece of text (null appends nothing).
void Text_Append(char** cursor, char** start, int32_t* capacity, const char* text);
// Appends the display text of a value: reals as integers when whole, else
// with two decimals ("NaN" for not-a-number); arrays as "{ { a,b },  }" rows;
// an array or object already printed in the same walk (a value containing
// itself) prints as "{  }" or nothing, so every walk ends.
void RValue_AppendText(char** cursor, char** start, int32_t* capacity, RValue* value);

// How an object prints: its "toString" looked up along the prototype chain
// and, when callable, called with no arguments; true when result was set.
// Installed by the object runtime; without it objects print nothing.
using ValueTextToStringFn = bool (*)(QVObjectBase* object, RValue* result);
ValueTextToStringFn ValueText_SetToStringHook(ValueTextToStringFn hook);

// ---- Buffer records ----
//
// One value inside a byte buffer: the kind word (s32), then for kind 0 the
// real (f64), for kind 1 the text and a NUL (string), for kind 2 the row
// count (s32) and per row its length (s32) and that many records; nothing
// for other kinds. Each item goes through the buffer's typed write, so it is
// aligned like any other typed write. Flags are not stored. The kind word is
// compared whole: a real carrying a data-structure mark writes no f64.

// The typed operations of a byte buffer that the records use; the byte
// buffer class implements it.
class IValueBuffer {
public:
    virtual ~IValueBuffer() = default;
    // Buffer type codes of the items.
    static constexpr int kTypeS32 = 6;
    static constexpr int kTypeF64 = 9;
    static constexpr int kTypeString = 11;
    // Typed write of a value at the position: 0 when written.
    virtual int Write(int type, RValue* value) = 0;
    // Typed read at the position into out: 0 when read.
    virtual int Read(int type, RValue* out) = 0;
    // Bytes between the read position and the end of the data.
    virtual int64_t BytesLeft() = 0;
};

// Records nested deeper than this are refused, and arrays at this depth are
// written with empty rows, so a value that contains itself cannot recurse
// without end and whatever is written reads back.
constexpr int kValueRecordMaxDepth = 128;

// Writes one record; false when the buffer refused an item.
bool RValue_WriteToBuffer(RValue* value, IValueBuffer* buffer);
// Releases the value, then reads one record into it. Every count is checked
// against the bytes left before anything is allocated for it; a truncated or
// malformed record gives false and leaves the value undefined.
bool RValue_ReadFromBuffer(RValue* value, IValueBuffer* buffer);
