// What every event routine of the game uses: its call record, the game's
// global and instance slots, array elements, builtin variables and builtin
// calls by index, and the script operators on reals.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "game_names.h"
#include "runner/error_report.h"
#include "runner/game_data.h"
#include "script/code.h"
#include "script/rvalue.h"
#include "script/variable.h"

class CInstance;

// Marks the statement on a source line and leaves the routine when game code
// has been stopped by a fatal error in the statement before.
#define GAME_LINE(record, line)           \
    do {                                  \
        if (!(record).Line(line)) return; \
    } while (false)

namespace game {

// Links the routine's call record in front of the chain for as long as the
// routine runs, on every path out.
class CallRecord {
public:
    explicit CallRecord(const char* name) : m_record{ScriptCallStackHead, name, 0} { ScriptCallStackHead = &m_record; }
    ~CallRecord() { ScriptCallStackHead = m_record.previous; }
    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;

    // The source line of the statement about to run; false once a fatal
    // error has stopped all game code, when the routine must not go on.
    bool Line(int32_t line) {
        m_record.line = line;
        return Code_ExecutionEnabled();
    }

private:
    ScriptCallRecord m_record;
};

// A value on the routine's frame, undefined until set, released on the way out.
class Temp {
public:
    Temp() { RValue_InitUndefined(&m_value); }
    explicit Temp(double real) { RValue_InitReal(&m_value, real); }
    explicit Temp(const char* text) {
        RValue_InitUndefined(&m_value);
        RValue_InitString(&m_value, text);
    }
    ~Temp() { RValue_Release(&m_value); }
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;

    RValue* operator&() { return &m_value; }
    RValue& Value() { return m_value; }

private:
    RValue m_value;
};

// The global slot (the runner makes the global object before any event runs).
RValue* Global(int slot);
// The instance slot of self.
RValue* Slot(CInstance* self, int slot);

// The run-time id the runner gave a builtin variable's name.
int32_t VariableId(VariableName name);

// A value read as a real: numbers and booleans by value, anything else 0.
double Real(const RValue* value);
// Truth of a value: greater than 0.5.
inline bool Truth(double value) {
    return value > 0.5;
}
inline double Not(double value) {
    return value <= 0.5 ? 1.0 : 0.0;
}
// The script's comparisons of reals, with the epsilon of equal reals.
bool Equal(double a, double b);
bool Less(double a, double b);
bool Greater(double a, double b);
bool GreaterEqual(double a, double b);
// RValue_Compare of a value of any kind with a real: < 0, 0 or > 0.
int Compare(const RValue* value, double real);
// Integer division of reals (truncated toward zero both ways); 0 for a zero divisor.
double Div(double a, double b);
// Conversion of a real to a 32-bit integer by truncation.
int32_t ToInt(double value);

// Assignment to a slot: releases what the slot held, then stores.
void Store(RValue* slot, double value);
void Store(RValue* slot, const RValue* value);

// Elements of one-dimensional arrays held in a slot. Read gives null when
// the read failed (it has been reported).
RValue* ElementRead(RValue* holder, double index);
RValue* ElementWrite(RValue* holder, double index);
// Element reads used as reals: 0 when the read failed.
double ElementReal(RValue* holder, double index);
// In-place += 1 and -= 1 of an element.
void ElementIncrement(RValue* holder, double index);
void ElementDecrement(RValue* holder, double index);

// Builtin variables of self, plain (non-array) access.
double GetBuiltin(CInstance* self, VariableName name);
void SetBuiltin(CInstance* self, VariableName name, double value);

// The common ending of every board change: alarm[0] of the controller whose
// id is in inst_ctrl_tracker becomes 60, which saves the backup a second later.
void SetControllerAlarm();
// inst_num of an instance of the board (by id) becomes value.
void SetSlotOn(double target, int slot, double value);

// Calls a builtin through its patched index; the result lands in result.
RValue& Call(CInstance* self, CInstance* other, FunctionName name, RValue& result, std::initializer_list<RValue*> args);
// As Call, the result read as a real.
double CallReal(CInstance* self, CInstance* other, FunctionName name, std::initializer_list<RValue*> args);
// As Call, the result dropped.
void CallVoid(CInstance* self, CInstance* other, FunctionName name, std::initializer_list<RValue*> args);

// Whether anything changed the board, reset it or loaded it during this run.
bool BoardTouched();
void SetBoardTouched(bool touched);

}  // namespace game
