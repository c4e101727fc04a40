/*
 * Keeps a table of breakpoints in VM code and decides where single-stepping stops. Arming writes a
 * break word over each listed instruction and disarming puts the saved words back; both then
 * report that the code changed. Entries should be added and removed while disarmed, because adding
 * saves the word found in the code and removing restores nothing. Stepping records a starting
 * text, line and call depth, and later tests compare the current frame with them.
 */
#include "script/vm_debug.h"

#include "script/code.h"

namespace {

VMBreakpoint g_breakpoints[VM_BREAKPOINT_COUNT] = {};
int g_breakpointCount = 0;

void WriteWord(uint8_t* address, uint32_t word) {
    std::memcpy(address, &word, sizeof word);
}

// The line of the frame's position in its source text; -1 without a line table.
int CurrentLine(const VMCallFrame* frame) {
    const VMLinePair* pair = VM_FindLineEntry(frame->lineTable, frame->position);
    return VM_GetLineNumber(pair, frame->sourceText, nullptr);
}

}  // namespace

// An address inside a buffer isn't enough, since it may fall on an operand. If an 8-byte
// instruction starts at 0, the walk goes from 0 to 8 and address 4 is refused.
bool VM_IsInstructionAddress(const uint8_t* address) {
    if (address == nullptr) return false;
    for (CCode* code = Code_ListHead(); code != nullptr; code = code->m_pNext) {
        const VMBuffer* vm = code->m_pVM;
        if (vm == nullptr || vm->m_pBuffer == nullptr || vm->m_size <= 0) continue;
        const uint8_t* start = vm->m_pBuffer;
        if (address < start || address >= start + vm->m_size) continue;
        // Walk the instructions from the start: the address must be one of them.
        int32_t target = static_cast<int32_t>(address - start);
        int32_t position = 0;
        while (position < target && position + 4 <= vm->m_size)
            position += VM_InstructionLength(VM_ReadWord(start + position));
        if (position == target && position + 4 <= vm->m_size) return true;
    }
    return false;
}

// Duplicates, null and addresses that start no instruction are ignored, as is any request when the
// settable slots are full.
void VM_AddBreakpoint(uint8_t* address) {
    int free = -1;
    for (int i = 0; i < VM_BREAKPOINT_SETTABLE; ++i) {
        if (g_breakpoints[i].address == address && address != nullptr) return;
        if (free < 0 && g_breakpoints[i].address == nullptr) free = i;
    }
    if (free < 0 || !VM_IsInstructionAddress(address)) return;
    g_breakpoints[free].address = address;
    g_breakpoints[free].savedWord = VM_ReadWord(address);
    ++g_breakpointCount;
}

void VM_RemoveBreakpoint(uint8_t* address) {
    if (address == nullptr) return;
    for (int i = 0; i < VM_BREAKPOINT_SETTABLE; ++i) {
        if (g_breakpoints[i].address != address) continue;
        g_breakpoints[i] = {0, nullptr};
        --g_breakpointCount;
        return;
    }
}

void VM_ClearBreakpoints() {
    for (VMBreakpoint& entry : g_breakpoints)
        entry = {0, nullptr};
    g_breakpointCount = 0;
}

void VM_ArmBreakpoints() {
    for (const VMBreakpoint& entry : g_breakpoints) {
        if (entry.address != nullptr) WriteWord(entry.address, VM_BREAK_WORD);
    }
    VM_CodeChanged();
}

void VM_DisarmBreakpoints() {
    // Restores in the reverse of the arming order.
    for (int i = VM_BREAKPOINT_COUNT - 1; i >= 0; --i) {
        if (g_breakpoints[i].address != nullptr) WriteWord(g_breakpoints[i].address, g_breakpoints[i].savedWord);
    }
    VM_CodeChanged();
}

const VMBreakpoint& VM_GetBreakpoint(int index) {
    static const VMBreakpoint kNone = {0, nullptr};
    return index >= 0 && index < VM_BREAKPOINT_COUNT ? g_breakpoints[index] : kNone;
}

int VM_BreakpointCount() {
    return g_breakpointCount;
}

void VM_BeginStep(VMCallFrame* frame, int32_t mode) {
    g_VMState.stepMode = mode;
    g_VMState.stepTargetText = frame != nullptr ? frame->sourceText : nullptr;
    g_VMState.stepTargetDepth = frame != nullptr ? frame->callDepth : 0;
    g_VMState.stepStartLine = frame != nullptr ? CurrentLine(frame) : -1;
}

// Nothing stops until the line or the text changes. Mode 0 then stops at any depth, mode 2 needs
// another text at the starting depth or shallower, and the others need just that depth. Started at
// depth 3, mode 0 can stop in a callee at depth 4.
bool VM_StepTest(VMCallFrame* frame) {
    int32_t mode = g_VMState.stepMode;
    if (mode == -1) return false;
    if (frame->sourceText == nullptr) return false;
    bool sameText = frame->sourceText == g_VMState.stepTargetText;
    if (sameText && CurrentLine(frame) == g_VMState.stepStartLine) return false;
    bool shallow = frame->callDepth <= g_VMState.stepTargetDepth;
    switch (mode) {
        case 0:
            return true;
        case 2:
            return shallow && !sameText;
        default:
            return shallow;
    }
}

// An installed hook replaces VM_StepTest, and a pending request forces a stop whatever the test
// says. Both settings are cleared on a stop, so stepping must be started again.
bool VM_DebugBreakHere(VMCallFrame* frame) {
    const VMHooks& hooks = VM_GetHooks();
    bool stepBreak = hooks.stepTest != nullptr ? hooks.stepTest(frame) : VM_StepTest(frame);
    if (!stepBreak && g_VMState.stepRequest == 0) return false;
    g_VMState.stepRequest = 0;
    g_VMState.stepMode = -1;
    return true;
}
