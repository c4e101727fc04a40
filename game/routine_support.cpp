/*
 * Gives the event routines their access to script values: slots, array elements, builtin variables
 * and builtin functions. A routine takes a slot pointer from Global or Slot, reads it with Real or
 * Compare and writes it with Store. Builtin names go through the ids and indices the runner wrote
 * into the tables, so those calls have to wait until start-up has done that. One flag, which tells
 * whether the board was touched, is shared for the whole run.
 */
#include "routine_support.h"

#include <cmath>
#include <vector>

#include "core/number_conv.h"
#include "runner/instance.h"
#include "script/builtin_registry.h"
#include "script/object_base.h"
#include "script/variable.h"
#include "script/vm_error.h"

namespace game {

namespace {

// Cleared by Tracker_Create, set by a load, a reset or SetControllerAlarm, and read by
// Tracker_GameEnd to decide whether to save.
bool g_boardTouched = false;

// The runner always makes these slots; a missing one reads as a fresh unset
// value rather than faulting.
RValue* SpareSlot() {
    // One shared value, reset on each call: whatever is written to it is gone at the next request,
    // and two spare slots held at once are the same object.
    static RValue spare;
    spare.v64 = 0;
    spare.flags = 0;
    spare.kind = VALUE_UNSET;
    return &spare;
}

}  // namespace

RValue* Global(int slot) {
    QVObjectBase* global = Variable_GlobalObject();
    if (global == nullptr || slot < 0 || slot >= global->m_slotCount) return SpareSlot();
    return &global->m_slots[slot];
}

RValue* Slot(CInstance* self, int slot) {
    if (self == nullptr || slot < 0 || slot >= self->m_slotCount) return SpareSlot();
    return &self->m_slots[slot];
}

int32_t VariableId(VariableName name) {
    return VariableTable[name]->id;
}

double Real(const RValue* value) {
    if (value == nullptr) return 0.0;
    switch (value->Kind()) {
        case VALUE_REAL:
            return value->val;
        case VALUE_INT32:
            return value->v32;
        case VALUE_INT64:
            return static_cast<double>(value->v64);
        case VALUE_BOOL:
            return value->v64 != 0 ? 1.0 : 0.0;
        default:
            // Strings, arrays and undefined values end here, so a numeric test on them behaves as
            // a test on 0.
            return 0.0;
    }
}

// The four comparisons share one epsilon and agree with each other: a difference within it is
// equal, so neither Less nor Greater holds and GreaterEqual does.
bool Equal(double a, double b) {
    return std::fabs(a - b) <= g_MathEpsilon;
}
bool Less(double a, double b) {
    return a - b < -g_MathEpsilon;
}
bool Greater(double a, double b) {
    return a - b > g_MathEpsilon;
}
bool GreaterEqual(double a, double b) {
    return a - b >= -g_MathEpsilon;
}

int Compare(const RValue* value, double real) {
    RValue other;
    RValue_InitReal(&other, real);
    // A null value, such as a failed element read, compares as the real 0.
    if (value == nullptr) {
        RValue zero;
        RValue_InitReal(&zero, 0.0);
        return RValue_Compare(&zero, &other, g_MathEpsilon);
    }
    return RValue_Compare(value, &other, g_MathEpsilon);
}

double Div(double a, double b) {
    // Both operands are truncated before dividing: 7.9 by 2.5 becomes 7 / 2 and gives 3. A divisor
    // such as 0.5 truncates to 0 and so gives 0 as well.
    int64_t divisor = Num_RealToInt64(b);
    if (divisor == 0) return 0.0;
    return static_cast<double>(Num_RealToInt64(a) / divisor);
}

int32_t ToInt(double value) {
    return Num_RealToInt32(value);
}

void Store(RValue* slot, double value) {
    if (RValue_MayHoldReference(slot)) RValue_Free(slot);
    RValue_InitReal(slot, value);
}

void Store(RValue* slot, const RValue* value) {
    // The old content is released before value is copied, so value must not be the slot itself.
    if (RValue_MayHoldReference(slot)) RValue_Free(slot);
    RValue_InitUndefined(slot);
    RValue_Assign(slot, value);
}

RValue* ElementRead(RValue* holder, double index) {
    return Array_ElementForRead(holder, ToInt(index));
}

RValue* ElementWrite(RValue* holder, double index) {
    return Array_ElementForWrite(holder, ToInt(index));
}

double ElementReal(RValue* holder, double index) {
    return Real(ElementRead(holder, index));
}

void ElementIncrement(RValue* holder, double index) {
    RValue* element = ElementWrite(holder, index);
    if (element == nullptr) return;
    // Only an element of kind real changes; a string raises a script error and other kinds stay as
    // they are.
    if (element->Kind() == VALUE_REAL)
        element->val += 1.0;
    else if (element->Kind() == VALUE_STRING)
        VM_Error("unable to add a number to string");
}

void ElementDecrement(RValue* holder, double index) {
    RValue* element = ElementWrite(holder, index);
    if (element != nullptr && element->Kind() == VALUE_REAL) element->val -= 1.0;
}

double GetBuiltin(CInstance* self, VariableName name) {
    Temp value;
    // Taking the address of a Temp gives the RValue inside it, through Temp's own operator.
    Variable_GetById(self, VariableId(name), ARRAY_INDEX_NONE, &value);
    return Real(&value);
}

void SetBuiltin(CInstance* self, VariableName name, double value) {
    Temp temp(value);
    Variable_SetById(self, VariableId(name), ARRAY_INDEX_NONE, &temp);
}

void SetControllerAlarm() {
    static const RValue kSixty = {{60.0}, 0, VALUE_REAL};
    RValue sixty = kSixty;
    // Each change puts the alarm back to 60, so a burst of quick changes leads to one save after
    // the last of them. The flag set next covers a game that ends before the alarm fires.
    Variable_SetOnObject(ToInt(Real(Global(G_INST_CTRL_TRACKER))), VariableId(V_ALARM), 0, &sixty);
    g_boardTouched = true;
}

void SetSlotOn(double target, int slot, double value) {
    Temp temp(value);
    Variable_SetSlotOnObject(ToInt(target), slot, ARRAY_INDEX_NONE, &temp);
}

RValue& Call(CInstance* self, CInstance* other, FunctionName name, RValue& result,
             std::initializer_list<RValue*> args) {
    // The builtin takes an array of argument pointers, and the list's own storage is const, hence
    // the copy. Only pointers are copied, so the arguments have to live until the call returns.
    std::vector<RValue*> list(args);
    return Builtin_CallByIndex(self, other, result, static_cast<int>(list.size()), FunctionTable[name]->index,
                               list.empty() ? nullptr : list.data());
}

double CallReal(CInstance* self, CInstance* other, FunctionName name, std::initializer_list<RValue*> args) {
    Temp result;
    return Real(&Call(self, other, name, result.Value(), args));
}

void CallVoid(CInstance* self, CInstance* other, FunctionName name, std::initializer_list<RValue*> args) {
    // A drawing builtin this runner does not have yet draws nothing, as the
    // direct calls do.
    if (FunctionTable[name]->index < 0) return;
    Temp result;
    Call(self, other, name, result.Value(), args);
}

bool BoardTouched() {
    return g_boardTouched;
}

void SetBoardTouched(bool touched) {
    g_boardTouched = touched;
}

}  // namespace game
