// What the operator files (vm_operators.cpp, vm_compare.cpp,
// vm_convert.cpp) share: the operand and result model and the helpers more
// than one of them runs. Only they include it.
#pragma once

#include "script/vm_operators.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/decimal_text.h"
#include "core/number_conv.h"
#include "script/js_number.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

namespace vm_operators_internal {}
using namespace vm_operators_internal;  // NOLINT(google-build-using-namespace)

namespace vm_operators_internal {

// ---- Operands ----

// What an operand is once a ".v" has been replaced by the type its kind stands for.
enum class Norm { Real, Float, Int, Long, Bool, String, Undefined, Other };

struct Operand {
    Norm norm = Norm::Other;
    bool isValue = false;
    uint32_t kind = VALUE_REAL;  // of the value, when isValue
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RValueString* s = nullptr;  // borrowed from the slot
};

Operand ReadOperand(uint32_t type, const uint8_t* at);

inline size_t SlotSize(uint32_t type) {
    return static_cast<size_t>(VM_StackSlotSize(static_cast<int>(type)));
}

void ConsumeSlot(uint32_t type, uint8_t* at);
double AsReal(const Operand& op);

// A real operand truncated to 64 bits, an integer one sign-extended.
inline int64_t AsInt64(const Operand& op) {
    if (op.norm == Norm::Real || op.norm == Norm::Float) return Num_RealToInt64(op.d);
    return op.norm == Norm::Long ? op.l : op.i;
}

const char* KindText(uint32_t kind);

constexpr const char* kStringText = "Execution Engine - Cannot operate on string type";

// ---- Results ----

enum class Repr { Real, Int, Long, BoolSlot, String };

inline int64_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// ---- The object runtime's forms ----

inline const VMObjectRuntimeHooks& Hooks() {
    return VM_GetObjectRuntimeHooks();
}

inline bool IsUnset(const RValue& v) {
    return v.Kind() == VALUE_UNSET;
}

inline int ToNumber(RValue* out, RValue* value) {
    RValue_InitReal(out, std::numeric_limits<double>::quiet_NaN());
    if (Hooks().toNumber != nullptr) return Hooks().toNumber(out, value);
    return JS_ToNumber(out, value);
}

double NumberOf(const RValue& v);
int ToInt32Bits(RValue* value, bool unsignedForm, uint32_t* bits);

inline bool ToBoolean(const RValue* value, VMCallFrame* frame) {
    if (Hooks().toBoolean != nullptr) return Hooks().toBoolean(value);
    VM_FrameErrorEnd(frame, "the object runtime is not running");
    return false;
}

uint8_t* PushRealValue(uint8_t* at, double d, VMCallFrame* frame);

inline uint8_t* PushBoolSlot(uint8_t* at, bool b) {
    int32_t v = b ? 1 : 0;
    at -= 4;
    VM_Store(at, &v, 4);
    return at;
}

}  // namespace vm_operators_internal
