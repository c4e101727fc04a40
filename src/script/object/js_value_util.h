// Small value helpers the object runtime's modules share.
#pragma once

#include "script/object_base.h"
#include "script/rvalue.h"

namespace jsutil {

// Prototype chains are acyclic in a sound object graph; the bound only keeps
// a corrupted one from hanging a walk.
constexpr int kMaxChainDepth = 1 << 16;

inline bool IsUnset(const RValue& v) {
    return v.Kind() == VALUE_UNSET;
}
inline bool IsUndefinedOrUnset(const RValue& v) {
    return v.Kind() == VALUE_UNDEFINED || v.Kind() == VALUE_UNSET;
}
inline bool IsNumberKind(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64;
}
// The number of a real, int32 or int64 value.
inline double NumberOf(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_INT32:
            return static_cast<double>(v.v32);
        case VALUE_INT64:
            return static_cast<double>(v.v64);
        default:
            return v.val;
    }
}

// Drops what the value holds and leaves it as kind (payload 0, flags 0).
inline void Reset(RValue* v, uint32_t kind) {
    if (RValue_MayHoldReference(v)) RValue_Free(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = kind;
}
inline void MakeUnset(RValue* v) {
    Reset(v, VALUE_UNSET);
}
inline void MakeUndefined(RValue* v) {
    Reset(v, VALUE_UNDEFINED);
}
inline void SetReal(RValue* v, double d) {
    Reset(v, VALUE_REAL);
    v->val = d;
}
inline void SetBool(RValue* v, bool b) {
    Reset(v, VALUE_BOOL);
    v->val = b ? 1.0 : 0.0;
}
inline void SetObject(RValue* v, QVObjectBase* object) {
    Reset(v, VALUE_OBJECT);
    v->pObj = object;
}
inline RValue Unset() {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNSET;
    return v;
}
inline RValue ObjectValue(QVObjectBase* object) {
    RValue v;
    v.v64 = 0;
    v.pObj = object;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}
// An object value without object: how the runtime writes null where an
// object is expected (the end of a prototype chain, Object.create(null)).
// Every conversion and comparison takes it for null.
inline bool IsNullReference(const RValue& v) {
    return v.Kind() == VALUE_OBJECT && v.pObj == nullptr;
}
inline const char* TextOf(const RValue& v) {
    if (v.Kind() != VALUE_STRING || v.pRefString == nullptr || v.pRefString->m_pString == nullptr) return "";
    return v.pRefString->m_pString;
}

}  // namespace jsutil
