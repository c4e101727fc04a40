/*
 * Prints values as text and stores them as records in a byte buffer. Printing enters through
 * RValue_AppendText, which is called again for array elements and adds each piece to one growing
 * block with Text_Append. Walk state shared by the nested calls notes the arrays and objects
 * already printed, so printing belongs on one thread at a time. Records are written and read by
 * two matching recursive routines over IValueBuffer; the reader charges its items to a byte budget
 * fixed at the start.
 */
#include "script/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/text_util.h"

namespace {

// Walk state of the display text. A stamp belongs to the current walk when it
// lies in [walk base, call counter], compared modulo 2^32 so that the
// counter may wrap; the counter skips 0, the stamp of a fresh array.
uint32_t g_callCounter = 0;
uint32_t g_walkBase = 0;
// Number of open RValue_AppendText calls; 0 means the next call starts a new walk. A print made
// from within a toString finds it above 0 and joins the running walk.
int g_depth = 0;
// Objects printed in the current walk. The collector's mark word stays
// untouched, so a print can never make an object look marked.
std::vector<QVObjectBase*>& PrintedObjects() {
    static auto* objects = new std::vector<QVObjectBase*>();
    return *objects;
}
ValueTextToStringFn g_toString = nullptr;

// Deeper nesting prints like an array met again, so the native stack stays bounded.
constexpr int kMaxDisplayDepth = 512;

// Unsigned subtraction keeps the test right across a wrap: with base 0xFFFFFFFE and counter 3 the
// span is 5, so stamp 1 (distance 3) belongs to the walk and stamp 0xFFFFFFF0 (distance
// 4294967282) does not.
bool StampedInThisWalk(uint32_t stamp) {
    return stamp - g_walkBase <= g_callCounter - g_walkBase;
}

void AppendReal(char** cursor, char** start, int32_t* capacity, double d) {
    if (std::isnan(d)) {
        Text_Append(cursor, start, capacity, "NaN");
        return;
    }
    // The largest double has 309 digits before the point, so sign, point, two decimals and the NUL
    // fit.
    char text[400];
    std::to_chars_result r;
    int64_t whole = Num_RealToInt64(d);
    // A whole number in int64 range takes the integer form, so 3.0 prints 3 and 2.5 prints 2.50;
    // one outside it, such as 1e20, prints with .00 at the end.
    if (static_cast<double>(whole) == d) {
        r = std::to_chars(text, text + sizeof text - 1, whole);
    } else {
        r = std::to_chars(text, text + sizeof text - 1, d, std::chars_format::fixed, 2);
    }
    *r.ptr = '\0';
    Text_Append(cursor, start, capacity, text);
}

template <typename T>
void AppendInteger(char** cursor, char** start, int32_t* capacity, T value) {
    char text[24];
    auto r = std::to_chars(text, text + sizeof text - 1, value);
    *r.ptr = '\0';
    Text_Append(cursor, start, capacity, text);
}

// An array with the rows (1, 2) and (3) prints as { { 1,2 }, { 3 },  } since each row, the last
// one too, ends in a comma.
void AppendArray(char** cursor, char** start, int32_t* capacity, RValueArray* record) {
    Text_Append(cursor, start, capacity, "{ ");
    if (record != nullptr && !StampedInThisWalk(record->visited) && g_depth < kMaxDisplayDepth) {
        // Stamped before the elements print, so an element that leads back here finds the mark.
        // The stamp stays for the rest of the walk, so the same array met again as a sibling also
        // prints empty.
        record->visited = g_callCounter;
        for (int32_t i = 0; i < record->length; ++i) {
            Text_Append(cursor, start, capacity, "{ ");
            // The row is read afresh on each step: a toString called while
            // printing may change the array.
            for (int32_t j = 0; j < record->pArray[i].length; ++j) {
                if (j > 0) Text_Append(cursor, start, capacity, ",");
                RValue element;
                RValue_CopyNew(&element, &record->pArray[i].pArray[j]);
                RValue_AppendText(cursor, start, capacity, &element);
                RValue_Release(&element);
            }
            Text_Append(cursor, start, capacity, " }, ");
        }
    }
    Text_Append(cursor, start, capacity, " }");
}

void AppendObject(char** cursor, char** start, int32_t* capacity, QVObjectBase* object) {
    if (object == nullptr) {
        Text_Append(cursor, start, capacity, "null");
        return;
    }
    std::vector<QVObjectBase*>& printed = PrintedObjects();
    if (std::find(printed.begin(), printed.end(), object) != printed.end() || g_depth >= kMaxDisplayDepth) return;
    // Recorded before the hook runs, so a toString that prints its own object gets nothing instead
    // of recursing.
    printed.push_back(object);
    if (g_toString == nullptr) return;
    RValue result;
    RValue_InitUndefined(&result);
    if (g_toString(object, &result) && result.Kind() == VALUE_STRING && result.pRefString != nullptr) {
        Text_Append(cursor, start, capacity, result.pRefString->m_pString);
    }
    RValue_Release(&result);
}

// ---- Buffer records ----

struct ReadState {
    IValueBuffer* buffer;
    int64_t budget;  // bytes the record may still take
};

bool Consume(ReadState* s, int64_t bytes) {
    if (bytes > s->budget) return false;
    s->budget -= bytes;
    return true;
}

bool ReadS32(ReadState* s, int32_t* out) {
    if (!Consume(s, 4)) return false;
    RValue v;
    RValue_InitUndefined(&v);
    bool ok = s->buffer->Read(IValueBuffer::kTypeS32, &v) == 0 && v.Kind() == VALUE_REAL;
    if (ok) *out = Num_RealToInt32(v.val);
    RValue_Release(&v);
    return ok;
}

bool ReadRecord(ReadState* s, RValue* value, int depth);

bool ReadArray(ReadState* s, RValue* value, int depth) {
    // Attached to the value first, so that when a later step fails ReadRecord releases the partly
    // built array through it.
    value->pRefArray = RValueArray_New(value);
    int32_t rows = 0;
    // Each row takes at least its 4-byte length, each element its 4-byte kind.
    if (!ReadS32(s, &rows) || rows < 0 || static_cast<int64_t>(rows) * 4 > s->budget) return false;
    if (rows == 0) return true;
    RValueArray* record = value->pRefArray;
    record->pArray = static_cast<RValueArrayRow*>(
        MemoryManager_Alloc(static_cast<size_t>(rows) * sizeof(RValueArrayRow), "Code_Main", __LINE__, true));
    record->length = rows;
    for (int32_t i = 0; i < rows; ++i) {
        int32_t length = 0;
        if (!ReadS32(s, &length) || length < 0 || static_cast<int64_t>(length) * 4 > s->budget) return false;
        if (length == 0) continue;
        RValueArrayRow& row = record->pArray[i];
        row.pArray = static_cast<RValue*>(
            MemoryManager_Alloc(static_cast<size_t>(length) * sizeof(RValue), "Code_Main", __LINE__, true));
        row.length = length;
        for (int32_t j = 0; j < length; ++j) {
            // ReadRecord begins by releasing its target, so the elements of a new row must already
            // be valid values.
            if (!ReadRecord(s, &row.pArray[j], depth + 1)) return false;
        }
    }
    return true;
}

bool ReadRecord(ReadState* s, RValue* value, int depth) {
    RValue_Release(value);
    int32_t word = 0;
    if (depth > kValueRecordMaxDepth || !ReadS32(s, &word)) return false;
    uint32_t kind = static_cast<uint32_t>(word);
    value->flags = 0;
    // The kind is in place before the payload, so each branch that reads one also sets the payload
    // on failure, ready for the release at the end.
    value->kind = kind;
    bool ok = true;
    if (kind == VALUE_REAL) {
        RValue real;
        RValue_InitUndefined(&real);
        ok = Consume(s, 8) && s->buffer->Read(IValueBuffer::kTypeF64, &real) == 0 && real.Kind() == VALUE_REAL;
        value->val = ok ? real.val : 0.0;
    } else if (kind == VALUE_STRING) {
        RValue text;
        RValue_InitUndefined(&text);
        // The NUL is charged up front and the text once its length is known: abc costs 1 + 3
        // bytes.
        ok = Consume(s, 1) && s->buffer->Read(IValueBuffer::kTypeString, &text) == 0 && text.Kind() == VALUE_STRING;
        if (ok) {
            const char* t = text.pRefString != nullptr ? text.pRefString->m_pString : nullptr;
            ok = Consume(s, t != nullptr ? static_cast<int64_t>(std::strlen(t)) : 0);
            value->pRefString = RValueString_New(t != nullptr ? t : "");
        } else {
            value->pRefString = nullptr;
        }
        RValue_Release(&text);
    } else if (kind == VALUE_ARRAY) {
        ok = ReadArray(s, value, depth);
    } else {
        // A record cannot carry the object these kinds point at. Accessors and
        // iterators are never null in a running game; an object kind with
        // marks in the high byte is no null object a writer made.
        const uint32_t low = kind & KIND_MASK;
        if (low == VALUE_ACCESSOR || low == VALUE_ITERATOR || (low == VALUE_OBJECT && kind != VALUE_OBJECT))
            value->kind = VALUE_UNDEFINED;
    }
    if (!ok) RValue_Release(value);
    return ok;
}

bool WriteS32(IValueBuffer* buffer, int32_t n) {
    RValue v;
    RValue_InitReal(&v, n);
    return buffer->Write(IValueBuffer::kTypeS32, &v) == 0;
}

// Writing goes on after a refused item and ok remembers the refusal, so a false result can leave a
// partial record in the buffer.
bool WriteRecord(RValue* value, IValueBuffer* buffer, int depth) {
    bool ok = WriteS32(buffer, static_cast<int32_t>(value->kind));
    if (value->kind == VALUE_REAL) {
        RValue real;
        RValue_InitReal(&real, value->val);
        ok &= buffer->Write(IValueBuffer::kTypeF64, &real) == 0;
    } else if (value->kind == VALUE_STRING) {
        RValue text;
        RValue_InitString(&text, value->pRefString != nullptr && value->pRefString->m_pString != nullptr
                                     ? value->pRefString->m_pString
                                     : "");
        ok &= buffer->Write(IValueBuffer::kTypeString, &text) == 0;
        RValue_Release(&text);
    } else if (value->kind == VALUE_ARRAY) {
        RValueArray* record = value->pRefArray;
        // The reader expects a row count after an array kind, so a missing record is written as
        // zero rows.
        if (record == nullptr) return ok && WriteS32(buffer, 0);
        // At the deepest level the reader accepts, rows are written empty.
        bool deepest = depth >= kValueRecordMaxDepth;
        ok &= WriteS32(buffer, record->length);
        for (int32_t i = 0; i < record->length; ++i) {
            const RValueArrayRow& row = record->pArray[i];
            // Elements at the deepest level would sit at depth 129, which ReadRecord refuses, so
            // the rows keep their number but get length 0.
            ok &= WriteS32(buffer, deepest ? 0 : row.length);
            if (deepest) continue;
            for (int32_t j = 0; j < row.length; ++j)
                ok &= WriteRecord(&row.pArray[j], buffer, depth + 1);
        }
    }
    return ok;
}

}  // namespace

void Text_Append(char** cursor, char** start, int32_t* capacity, const char* text) {
    if (text == nullptr) return;
    size_t length = std::strlen(text);
    // Counts the NUL: with abc in a block of 4, used is 4, appending de needs 6, and the block
    // grows to max(8, 7) = 8.
    size_t used = *start != nullptr ? static_cast<size_t>(*cursor - *start) + 1 : 1;
    size_t needed = used + length;
    if (*capacity < 0 || static_cast<size_t>(*capacity) < needed) {
        size_t grown = std::max(2 * static_cast<size_t>(std::max(*capacity, 0)), needed + 1);
        // The capacity is an int32_t, so a piece that would outgrow it is dropped whole and the
        // text so far stays.
        if (grown > INT32_MAX) return;
        size_t offset = used - 1;
        *start = static_cast<char*>(MemoryManager_Realloc(*start, grown, "Code_Main", 811));
        *cursor = *start + offset;
        *capacity = static_cast<int32_t>(grown);
    }
    std::memcpy(*cursor, text, length + 1);
    *cursor += length;
}

void RValue_AppendText(char** cursor, char** start, int32_t* capacity, RValue* value) {
    if (++g_callCounter == 0) ++g_callCounter;
    // Only the outermost call opens a walk; resetting in a nested one would forget the arrays and
    // objects being printed and let a cycle run on.
    if (g_depth == 0) {
        g_walkBase = g_callCounter;
        PrintedObjects().clear();
    }
    ++g_depth;
    switch (value->Kind()) {
        case VALUE_REAL:
            AppendReal(cursor, start, capacity, value->val);
            break;
        case VALUE_STRING:
            if (value->pRefString != nullptr) Text_Append(cursor, start, capacity, value->pRefString->m_pString);
            break;
        case VALUE_ARRAY: {
            // Hold the record while it prints: an object's toString may drop it.
            RValue keep;
            RValue_CopyNew(&keep, value);
            AppendArray(cursor, start, capacity, keep.pRefArray);
            RValue_Release(&keep);
            break;
        }
        case VALUE_PTR: {
            char text[kPointerTextSize];
            Text_FormatPointer(text, value->ptr);
            Text_Append(cursor, start, capacity, text);
            break;
        }
        case VALUE_UNDEFINED:
            Text_Append(cursor, start, capacity, "undefined");
            break;
        case VALUE_OBJECT:
            AppendObject(cursor, start, capacity, value->pObj);
            break;
        case VALUE_INT32:
            AppendInteger(cursor, start, capacity, value->v32);
            break;
        case VALUE_INT64:
            AppendInteger(cursor, start, capacity, value->v64);
            break;
        case VALUE_BOOL:
            Text_Append(cursor, start, capacity, value->val == 0.0 ? "0" : "1");
            break;
        default:
            break;
    }
    --g_depth;
}

ValueTextToStringFn ValueText_SetToStringHook(ValueTextToStringFn hook) {
    ValueTextToStringFn previous = g_toString;
    g_toString = hook;
    return previous;
}

bool RValue_WriteToBuffer(RValue* value, IValueBuffer* buffer) {
    if (buffer == nullptr) return false;
    return WriteRecord(value, buffer, 0);
}

bool RValue_ReadFromBuffer(RValue* value, IValueBuffer* buffer) {
    // Releasing on a null buffer too means that a failed call never leaves the old value in place.
    if (buffer == nullptr) {
        RValue_Release(value);
        return false;
    }
    // The budget is fixed once from the bytes left; a negative count becomes 0, which makes the
    // first kind word fail.
    ReadState state{buffer, std::max<int64_t>(buffer->BytesLeft(), 0)};
    return ReadRecord(&state, value, 0);
}
