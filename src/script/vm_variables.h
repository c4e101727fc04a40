// The variable access instructions: reads of push.v, pushv, push.l, push.g
// and push.b, and the writes of pop and popv, between the interpreter stack
// and the variable model (instances, globals, locals, builtin variables,
// targets, and the object runtime's properties and scope chains).
#pragma once

#include <cstdint>

#include "script/interpreter.h"

// The ".v" read of push and pushv (the other types of push are constants).
uint8_t* VM_PushVariable(uint32_t w, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame);

// The end of a ".v" read: the value read (success as the read answered) is
// pushed, or the read's runtime error raised.
uint8_t* VM_FinishVariableRead(uint8_t* sp, VMCallFrame* frame, int32_t scope, int32_t id, int32_t index, RValue* value,
                               bool success);
