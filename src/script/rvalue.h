// The script value: a 16-byte record (8-byte payload, flags, kind) with its
// two reference-counted payloads, strings and copy-on-write arrays, and the
// operations every part of the engine uses on them.
#pragma once

#include <cstddef>
#include <cstdint>

struct QVObjectBase;
struct RValueString;
struct RValueArray;

enum RValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_MATRIX = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0x00FFFFFF,
};

constexpr uint32_t KIND_MASK = 0x00FFFFFF;
// Marks on a real holding a data-structure id owned by the list or map that holds the value.
constexpr uint32_t KIND_MARK_DS_MAP = 0x80000000u;
constexpr uint32_t KIND_MARK_DS_LIST = 0x40000000u;

constexpr uint32_t RVFLAG_ENUMERABLE = 1u << 0;
constexpr uint32_t RVFLAG_CONFIGURABLE = 1u << 1;
constexpr uint32_t RVFLAG_WRITABLE = 1u << 2;
constexpr uint32_t RVFLAG_OWNS_POINTER = 1u << 3;
// Set on the one holder of an array value that owns its record (see
// RValueArray). Living in the holder's own bits, ownership moves with the
// value when the memory holding it is reallocated or memcpy'd, which a
// pointer to the owner could not survive. Copies never inherit it.
constexpr uint32_t RVFLAG_ARRAY_OWNER = 1u << 4;

// "No index": the operation applies to the whole value.
constexpr int32_t ARRAY_INDEX_NONE = static_cast<int32_t>(0x80000000u);
constexpr int32_t ARRAY_ROW_WIDTH = 32000;

struct RValue {
    union {
        double val;
        int32_t v32;
        int64_t v64;
        void* ptr;
        RValueString* pRefString;
        RValueArray* pRefArray;
        QVObjectBase* pObj;
    };
    uint32_t flags;
    uint32_t kind;

    uint32_t Kind() const { return kind & KIND_MASK; }
};
static_assert(sizeof(RValue) == 16, "RValue is a 16-byte record");
static_assert(offsetof(RValue, flags) == 8 && offsetof(RValue, kind) == 12, "payload, flags, kind");

// Reference-counted text of a string value. The text is a memory-manager
// block ending in a NUL; it may be null (length 0), which every operation
// treats as the empty text.
struct RValueString {
    char* m_pString;
    int32_t m_refCount;
    int32_t m_size;
    // How the record was allocated: 0 a memory-manager block of its own (the
    // text another block, or none), RVSTRING_JOINED one heap block holding the
    // record with its text right after it.
    uint32_t m_block;

    // Copies the text (null gives a null text); count 1.
    void Init(const char* text);
    // Gives the record a fresh, uncleared text block of length + 1 bytes;
    // the caller fills it. Count 1.
    RValueString* InitSized(int32_t length);
    // Drops one reference; at 0 frees the text and the record.
    void Release();
    // The deleting form for a record whose count already reached 0 and whose
    // text is already freed: runs Release (which then changes nothing more)
    // and frees the record when flags bit 0 is set.
    RValueString* Delete(uint32_t flags);
};

constexpr uint32_t RVSTRING_JOINED = 1;

// Allocates a record with count 1 holding a copy of the text (null on failure).
// With a text, record and text share one block; without, the caller may give
// the record a memory-manager text block of its own.
RValueString* RValueString_New(const char* text);
// A record with count 1 and an uncleared text of length + 1 bytes in the
// same block; the caller fills the text. Null on failure.
RValueString* RValueString_NewSized(int32_t length);
// Drops one reference of a record (null does nothing); always null, so that
// callers write p = RValueString_Drop(p).
RValueString* RValueString_Drop(RValueString* record);

// A row's block has room for `capacity` elements, so that an array filled
// one element at a time grows its block geometrically rather than at every
// write. Rows made at their exact size may leave capacity 0: the room is
// then the length. Elements past the length are never read.
struct RValueArrayRow {
    int32_t length;
    int32_t capacity;
    RValue* pArray;
};
static_assert(sizeof(RValueArrayRow) == 16 && offsetof(RValueArrayRow, pArray) == 8,
              "the capacity lives in the padding after the length");

// Reference-counted array of rows. One holder may be its owner: it writes in
// place even while others share the record, whereas any other holder takes a
// private copy before writing while the record is shared (count above 1).
// The owner is the holder whose flags carry RVFLAG_ARRAY_OWNER; `owned` says
// whether such a holder exists. A holder that finds the record without an
// owner becomes its owner (reading through it, copying it or writing into it).
struct RValueArray {
    int32_t refcount;
    int32_t owned;
    RValueArrayRow* pArray;
    // Used only by the display text to find arrays already printed in a walk.
    uint32_t visited;
    int32_t length;
    // Rows the row block has room for, as a row's capacity (0: the length).
    int32_t rowCapacity;
};

// The last failed element access; read by the interpreter's error texts.
struct ArrayIndexFailureRecord {
    uint8_t failed;
    int32_t i;
    int32_t j;
    int32_t rowCount;
    int32_t rowLength;
};
extern ArrayIndexFailureRecord ArrayIndexFailure;

// Deleted through its virtual destructor when a pointer value that owns it
// (flags RVFLAG_OWNS_POINTER) is released. A pointer stored with that flag
// must point at this base.
class RValueOwnedObject {
public:
    virtual ~RValueOwnedObject() = default;
};

// The math epsilon: tolerance of equal reals (math_set_epsilon).
extern double g_MathEpsilon;

// ---- Construction helpers (they set the whole record) ----
inline void RValue_InitReal(RValue* v, double d) {
    v->val = d;
    v->flags = 0;
    v->kind = VALUE_REAL;
}
inline void RValue_InitUndefined(RValue* v) {
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}
inline void RValue_InitInt32(RValue* v, int32_t i) {
    v->v64 = 0;
    v->v32 = i;
    v->flags = 0;
    v->kind = VALUE_INT32;
}
inline void RValue_InitInt64(RValue* v, int64_t i) {
    v->v64 = i;
    v->flags = 0;
    v->kind = VALUE_INT64;
}
inline void RValue_InitBool(RValue* v, bool b) {
    v->val = b ? 1.0 : 0.0;
    v->flags = 0;
    v->kind = VALUE_BOOL;
}
inline void RValue_InitPointer(RValue* v, void* p) {
    v->v64 = 0;
    v->ptr = p;
    v->flags = 0;
    v->kind = VALUE_PTR;
}

// ---- Release and copy ----

// True when the kind word says the value may hold something to release
// (kinds 0 to 3: bits 2 to 23 clear).
inline bool RValue_MayHoldReference(const RValue* v) {
    return (v->kind & 0x00FFFFFCu) == 0;
}

// Drops what the value holds (string or array reference, owned pointer)
// without touching its kind word; callers then set it undefined.
void RValue_Free(RValue* v);
// Drops what the value holds and makes it undefined (flags 0, payload 0).
void RValue_Release(RValue* v);
// Drops what the value holds and makes it the real d: how builtins and
// variable getters set a real result.
inline void RValue_SetReal(RValue* v, double d) {
    if (RValue_MayHoldReference(v)) RValue_Free(v);
    RValue_InitReal(v, d);
}
// target = source: references are shared, never the text or the elements.
// The kind word (marks included) and the flags are copied, except that a
// copy never owns a pointer and never becomes the owner of an array that
// already has one.
void RValue_AssignSlow(RValue* target, const RValue* source);
inline void RValue_Assign(RValue* target, const RValue* source) {
    uint32_t sk = source->kind & KIND_MASK;
    uint32_t tk = target->kind & KIND_MASK;
    // Numbers over a value that holds nothing to release: a plain copy.
    if ((sk == VALUE_REAL || sk == VALUE_INT64 || sk == VALUE_BOOL) &&
        (tk != VALUE_STRING && tk != VALUE_ARRAY && tk != VALUE_PTR)) {
        target->v64 = source->v64;
        target->flags = source->flags & ~(RVFLAG_ARRAY_OWNER | RVFLAG_OWNS_POINTER);
        target->kind = source->kind;
        return;
    }
    RValue_AssignSlow(target, source);
}
// As RValue_Assign into a value that holds nothing yet (no release first).
void RValue_CopyNew(RValue* target, const RValue* source);

// ---- Strings ----
void RValue_SetString(RValue* v, const char* text);
void RValue_InitString(RValue* v, const char* text);
// The value shares the given record, taking one reference on it.
void RValue_SetStringRecordCopy(RValue* v, RValueString* record);

// ---- Arrays ----

// Told of every array record and script object just before its memory is
// freed or pooled (the debugger forgets the handles it gave out for them).
using RValueFreeObserver = void (*)(const void* record);
RValueFreeObserver RValue_SetFreeObserver(RValueFreeObserver observer);
void RValue_NotifyFree(const void* record);

// A new record {count 1, no rows}; owned by `owner` when one is given (the
// caller stores the record in that value).
RValueArray* RValueArray_New(RValue* owner);
// A private copy with count 1, owned by `newOwner` when given; elements are
// copied as by RValue_Assign (nested arrays are shared, not copied).
RValueArray* RValueArray_Copy(const RValueArray* record, RValue* newOwner);
// True when `holder` is the owner of the array record it holds.
inline bool RValueArray_IsOwner(const RValue* holder) {
    return holder->Kind() == VALUE_ARRAY && holder->pRefArray != nullptr && (holder->flags & RVFLAG_ARRAY_OWNER) != 0;
}

// Splits a packed index i*32000+j (division truncating toward zero).
inline void RValue_SplitIndex(int32_t index, int32_t* i, int32_t* j) {
    *i = index / ARRAY_ROW_WIDTH;
    *j = index % ARRAY_ROW_WIDTH;
}

// Reads element `index` (or the whole value for ARRAY_INDEX_NONE) into out.
// Out of range: false, out real 0.0 and ArrayIndexFailure filled.
bool RValue_ReadIndexed(RValue* out, RValue* stored, int32_t index);
// Writes a copy of value at `index` of stored (or over the whole value),
// turning stored into an array and copying a shared record first as needed.
void RValue_WriteIndexed(RValue* stored, RValue* value, int32_t index);
// Stores a copy of value at [i][j] of the holder's record (which must exist),
// growing rows as needed; negative indices store nothing.
void Array_SetElement(RValue* holder, const RValue* value, int32_t index);
// The element [i][j] ready for writing (grown, private), or null for negative indices.
RValue* Array_ElementForWrite(RValue* holder, int32_t index);
// The element [i][j] for reading, null when out of range (reported), the
// value itself when it is not an array (reported); compiled code's read.
RValue* Array_ElementForRead(RValue* value, int32_t index);

// ---- Comparison, hashing ----
bool RValue_Equal(const RValue* a, const RValue* b);
int32_t RValue_Hash(const RValue* v);
// -1, 0 or 1 by the engine's table of kind pairs. It is not an order: some
// pairs answer 1 both ways (NaN, strings without a record, unrelated kinds,
// equal reals with an epsilon of 0), and reals within epsilon are equal.
int RValue_Compare(const RValue* a, const RValue* b, double epsilon);
// The comparison sorts use: RValue_Compare wherever that answers
// antisymmetrically (compare(a,b) == -compare(b,a)); otherwise a fixed
// tie-break (numbers before other kinds, NaN after other numbers, strings
// without a record before texts, then kind number, then payload address).
// So it is 0 for identical values, antisymmetric and deterministic. It is
// still not transitive across chains of values within epsilon of each other;
// sort with an algorithm that stays in bounds for any such comparison
// (std::stable_sort, a merge sort), not std::sort.
int RValue_CompareForSort(const RValue* a, const RValue* b, double epsilon);
// Compiled code's subtraction: a - b for two plain reals, else a copy of a.
void RValue_Subtract(RValue* result, const RValue* a, const RValue* b);
