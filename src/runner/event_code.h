#pragma once

#include "runner/builtin_variables.h"
#include "script/code.h"
#include "script/rvalue.h"

// The run of one event's code record for self and other: CEvent::Execute,
// and built into the delivery of every event, which comes through here once
// per instance.
__attribute__((always_inline)) inline bool Event_ExecuteCode(CCode* code, CInstance* self, CInstance* other) {
    // An event's actions start without the relative option; the event that
    // was running when this one was performed gets its own back.
    bool relative = Runner_GetArgumentRelative();
    Runner_SetArgumentRelative(false);
    RValue result;
    RValue_InitUndefined(&result);
    // Flag 1: self heads the scope chain while its event runs.
    bool done = Code_ExecuteReportErrors(self, other, code, &result, 1);
    // Most event code leaves no value, or one that holds nothing.
    if (RValue_MayHoldReference(&result)) RValue_Free(&result);
    Runner_SetArgumentRelative(relative);
    return done;
}
