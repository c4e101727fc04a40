/*
 * Answers script type tests and reads or writes array elements. The test routines hand their
 * argument to KindTest, which puts 1 or 0 in result. The get and set routines check the holder
 * with ArrayOf, turn their arguments into a single 32-bit index, and go through ReadElement and
 * StoreElement. When the holder is not an array, they leave result untouched, while the length and
 * height routines answer 0.
 */
#include "builtins/function_type.h"

#include "script/value_getters.h"

namespace {

// Type tests compare the whole kind word: a real carrying a data-structure
// mark is not a plain real.
void KindTest(RValue& result, const RValue* args, uint32_t kind) {
    RValue_SetReal(&result, args[0].kind == kind ? 1.0 : 0.0);
}

// Null also comes back for an array value whose record pointer is null, so one null test in the
// callers covers both cases.
RValueArray* ArrayOf(const RValue& value) {
    return value.Kind() == VALUE_ARRAY ? value.pRefArray : nullptr;
}

// i * 32000 + j in 32-bit wrapping arithmetic, as the packed index is defined.
int32_t PackIndex(int32_t i, int32_t j) {
    // The unsigned casts make overflow wrap, where signed overflow would be undefined. For i = 2
    // and j = 5 the index is 64005; for i = 1 and j = -1 it is 31999, the same as for i = 0 and j
    // = 31999.
    return static_cast<int32_t>(static_cast<uint32_t>(i) * static_cast<uint32_t>(ARRAY_ROW_WIDTH) +
                                static_cast<uint32_t>(j));
}

// The element at the packed index into result (the real 0 outside the array).
void ReadElement(RValue& result, RValue* holder, int32_t index) {
    RValue element;
    RValue_InitUndefined(&element);
    RValue_ReadIndexed(&element, holder, index);
    // Released after the read, so the read still works if result holds the last reference to the
    // array. The element is then handed over, not released here.
    RValue_Release(&result);
    result = element;
}

void StoreElement(RValue* holder, const RValue* value, int32_t index) {
    Array_SetElement(holder, value, index);
}

}  // namespace

BUILTIN_ROUTINE(F_IsBool) {
    KindTest(result, args, VALUE_BOOL);
}
BUILTIN_ROUTINE(F_IsReal) {
    KindTest(result, args, VALUE_REAL);
}
BUILTIN_ROUTINE(F_IsString) {
    KindTest(result, args, VALUE_STRING);
}
BUILTIN_ROUTINE(F_IsArray) {
    KindTest(result, args, VALUE_ARRAY);
}
BUILTIN_ROUTINE(F_IsUndefined) {
    KindTest(result, args, VALUE_UNDEFINED);
}
BUILTIN_ROUTINE(F_IsInt32) {
    KindTest(result, args, VALUE_INT32);
}
BUILTIN_ROUTINE(F_IsInt64) {
    KindTest(result, args, VALUE_INT64);
}
BUILTIN_ROUTINE(F_IsPtr) {
    KindTest(result, args, VALUE_PTR);
}
BUILTIN_ROUTINE(F_IsVec3) {
    KindTest(result, args, VALUE_VEC3);
}
BUILTIN_ROUTINE(F_IsVec4) {
    KindTest(result, args, VALUE_VEC4);
}
BUILTIN_ROUTINE(F_IsMatrix) {
    KindTest(result, args, VALUE_MATRIX);
}

BUILTIN_ROUTINE(F_ArrayLength1D) {
    RValueArray* array = ArrayOf(args[0]);
    // The length test comes first, so pArray[0] is not touched when the array has no rows.
    RValue_SetReal(&result, array != nullptr && array->length > 0 ? array->pArray[0].length : 0);
}

BUILTIN_ROUTINE(F_ArrayLength2D) {
    RValueArray* array = ArrayOf(args[0]);
    int32_t row = QVGI32(args, 1);
    // The row is checked before it indexes pArray; -1 or a row equal to length gives 0.
    bool inside = array != nullptr && row >= 0 && row < array->length;
    RValue_SetReal(&result, inside ? array->pArray[row].length : 0);
}

BUILTIN_ROUTINE(F_ArrayHeight2D) {
    RValueArray* array = argc == 1 ? ArrayOf(args[0]) : nullptr;
    RValue_SetReal(&result, array != nullptr ? array->length : 0);
}

BUILTIN_ROUTINE(F_ArrayGet) {
    if (ArrayOf(args[0]) == nullptr) return;
    ReadElement(result, &args[0], QVGI32(args, 1));
}

BUILTIN_ROUTINE(F_ArraySet) {
    if (argc != 3 || ArrayOf(args[0]) == nullptr) return;
    StoreElement(&args[0], &args[2], QVGI32(args, 1));
}

BUILTIN_ROUTINE(F_ArraySetPre) {
    if (argc != 3 || ArrayOf(args[0]) == nullptr) return;
    StoreElement(&args[0], &args[2], QVGI32(args, 1));
    RValue_Assign(&result, &args[2]);
}

BUILTIN_ROUTINE(F_ArraySetPost) {
    if (argc != 3 || ArrayOf(args[0]) == nullptr) return;
    int32_t index = QVGI32(args, 1);
    // The old value must be read before the store overwrites it.
    ReadElement(result, &args[0], index);
    StoreElement(&args[0], &args[2], index);
}

BUILTIN_ROUTINE(F_ArrayGet2D) {
    if (argc != 3 || ArrayOf(args[0]) == nullptr) return;
    ReadElement(result, &args[0], PackIndex(QVGI32(args, 1), QVGI32(args, 2)));
}

BUILTIN_ROUTINE(F_ArraySet2D) {
    if (argc != 4 || ArrayOf(args[0]) == nullptr) return;
    StoreElement(&args[0], &args[3], PackIndex(QVGI32(args, 1), QVGI32(args, 2)));
}

BUILTIN_ROUTINE(F_ArraySet2DPre) {
    if (argc != 4 || ArrayOf(args[0]) == nullptr) return;
    StoreElement(&args[0], &args[3], PackIndex(QVGI32(args, 1), QVGI32(args, 2)));
    RValue_Assign(&result, &args[3]);
}

BUILTIN_ROUTINE(F_ArraySet2DPost) {
    if (argc != 4 || ArrayOf(args[0]) == nullptr) return;
    int32_t index = PackIndex(QVGI32(args, 1), QVGI32(args, 2));
    ReadElement(result, &args[0], index);
    StoreElement(&args[0], &args[3], index);
}
