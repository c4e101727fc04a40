/*
 * Small helpers between the data structures and the script value layer. Release and copy pass
 * straight through to that layer, while the raw helpers move or overwrite records without touching
 * references. Growth and conversion check their limits first and report a refusal through the
 * return value, which callers have to look at.
 */
#include "data/ds/ds_value.h"

#include <cstring>

#include "core/number_conv.h"

void DSValue_Release(RValue* v) {
    RValue_Release(v);
}

void DSValue_Copy(RValue* target, const RValue* source) {
    RValue_Assign(target, source);
}

void DSValue_ClearRaw(RValue* v) {
    RValue_InitReal(v, 0.0);
}

void DSValue_SwapRaw(RValue* a, RValue* b) {
    RValue t = *a;
    *a = *b;
    *b = t;
}

int32_t DSValues_Grow(RValue** values, int32_t capacity, int64_t needed, int64_t wanted) {
    // Only the needed size can fail; the wanted size is a wish and is clamped. Needing exactly
    // DS_MAX_SLOTS and wanting 15 more still succeeds, with DS_MAX_SLOTS slots.
    if (needed > DS_MAX_SLOTS) return capacity;
    if (wanted > DS_MAX_SLOTS) wanted = DS_MAX_SLOTS;
    if (wanted < needed) wanted = needed;
    if (wanted <= capacity) return capacity;
    MemoryManager_ReallocRef(reinterpret_cast<void**>(values), static_cast<size_t>(wanted) * sizeof(RValue), __FILE__,
                             __LINE__);
    return static_cast<int32_t>(wanted);
}

void DSValues_ReleaseRange(RValue* values, int64_t count) {
    if (values == nullptr) return;
    for (int64_t i = 0; i < count; ++i)
        RValue_Release(&values[i]);
}

bool DSValue_ToInt64(const RValue* v, int64_t* out) {
    switch (v->Kind()) {
        case VALUE_REAL:
        case VALUE_BOOL:
            // The lower bound, -2^63, is itself an int64 and is let in. The upper bound, 2^63, is
            // one past the largest int64 and is kept out.
            if (Num_IsNonFinite(v->val) || !(v->val >= -9223372036854775808.0 && v->val < 9223372036854775808.0)) {
                return false;
            }
            *out = Num_RealToInt64(v->val);
            return true;
        case VALUE_INT32:
            *out = v->v32;
            return true;
        case VALUE_INT64:
            *out = v->v64;
            return true;
        default:
            return false;
    }
}

const char* DSValue_Text(const RValue* v) {
    if (v->Kind() != VALUE_STRING) return nullptr;
    if (v->pRefString == nullptr || v->pRefString->m_pString == nullptr) return "";
    return v->pRefString->m_pString;
}

int32_t DSValue_TextLength(const RValue* v) {
    if (v->Kind() != VALUE_STRING || v->pRefString == nullptr || v->pRefString->m_pString == nullptr) return 0;
    return v->pRefString->m_size;
}

void DSValue_SetBytes(RValue* v, const void* bytes, int32_t length) {
    RValueString* record = RValueString_New(nullptr);
    if (record != nullptr && length > 0) {
        record->InitSized(length);
        std::memcpy(record->m_pString, bytes, static_cast<size_t>(length));
        record->m_pString[length] = '\0';
    }
    // The old value is released only after the bytes are copied, so they may come from this
    // value's own string.
    RValue_Release(v);
    v->kind = VALUE_STRING;
    v->pRefString = record;
}
