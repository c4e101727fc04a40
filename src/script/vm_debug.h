// The interpreter's side of the remote debugger: the breakpoint table with
// the patching of break words into bytecode, and the step test that the
// debugging loop runs before every instruction.
#pragma once

#include <cstdint>

#include "script/interpreter.h"

// 256 entries; entries 0 to 254 can be set (255 breakpoints), while clear,
// arm and disarm run over all of them.
constexpr int VM_BREAKPOINT_COUNT = 256;
constexpr int VM_BREAKPOINT_SETTABLE = 255;

struct VMBreakpoint {
    uint32_t savedWord;
    uint8_t* address;  // null: a free entry
};

// Sets a breakpoint at an instruction. Only the address of an instruction
// word inside the bytecode of a known code record is taken; anything else
// (an operand word, an address outside every record) is ignored, as is an
// address that already has an entry, and a 256th breakpoint.
void VM_AddBreakpoint(uint8_t* address);
void VM_RemoveBreakpoint(uint8_t* address);
void VM_ClearBreakpoints();
// Writes the break word over every set instruction.
void VM_ArmBreakpoints();
// Writes the saved words back, from the last entry to the first.
void VM_DisarmBreakpoints();
const VMBreakpoint& VM_GetBreakpoint(int index);
int VM_BreakpointCount();
// True when the address is the first byte of an instruction of a code
// record on the global code list.
bool VM_IsInstructionAddress(const uint8_t* address);

// Starts a step from the current position of the frame (mode 0 into, 1 over,
// 2 out): the target text, depth and start line come from the frame.
void VM_BeginStep(VMCallFrame* frame, int32_t mode);
// The step test, before an instruction (the frame's position is just after
// its word): true when the step ends here.
bool VM_StepTest(VMCallFrame* frame);
// The whole check of the debugging loop: the step test (or the installed
// one), then the step request. On a break the request is cleared and the
// step ends; true when the instruction is to be replaced by the step word.
bool VM_DebugBreakHere(VMCallFrame* frame);
