// The script value: a 16-byte record (8-byte payload, flags, kind) with its
// two reference-counted payloads, strings and copy-on-write arrays.
#pragma once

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

struct RValueString {
    char* m_pString;
    int32_t m_refCount;
    int32_t m_size;
};

struct RValueArrayRow {
    int32_t length;
    RValue* pArray;
};

struct RValueArray {
    int32_t refcount;
    RValueArrayRow* pArray;
    RValue* pOwner;
    uint32_t visited;
    int32_t length;
};

struct ArrayIndexFailureRecord {
    uint8_t failed;
    int32_t i;
    int32_t j;
    int32_t rowCount;
    int32_t rowLength;
};
extern ArrayIndexFailureRecord ArrayIndexFailure;
