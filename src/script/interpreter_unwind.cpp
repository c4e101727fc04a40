// What a call level leaves on its stack when an exception or a run-time
// error ends it: released by the slot kinds its code was proven to hold,
// never by kinds read back from the stack, and the resume at a catch.
#include "script/interpreter_internal.h"

namespace {

// Lets go of what the slots of a proven stack hold: the stack of node lies
// below base, its top slot lowest.
void ReleaseSlots(const VMCodeShapes& shapes, int32_t node, uint8_t* base) {
    for (; node > 0; node = shapes.nodes[static_cast<size_t>(node)].parent) {
        const VMShapeNode& slot = shapes.nodes[static_cast<size_t>(node)];
        uint8_t* at = base - slot.bytes;
        if (slot.kind == VMTYPE_VARIABLE) {
            ReleaseValueAt(at);
        } else if (slot.kind == VMTYPE_STRING) {
            VM_StringHandleRelease(VM_Load<uint32_t>(at));
            uint32_t none = 0;
            VM_Store(at, &none, 4);
        }
    }
}

}  // namespace

namespace vm_internal {

// The level the handler search noted, now that its instruction has returned
// with sp: a call has released its arguments and leaves what lay below them;
// any other instruction leaves the stack it had, less the operands it
// consumed. A stack that matches neither is left alone.
VM_NOINLINE void ReleaseAbandoned(VMCallFrame* frame, uint8_t* sp) {
    uint8_t* base = frame->abandonedBase;
    VMBuffer* bytecode = frame->abandonedCode;
    int32_t position = frame->abandonedPosition;
    frame->abandonedBase = nullptr;
    frame->abandonedCode = nullptr;
    if (base == nullptr || bytecode == nullptr || bytecode->m_pShapes == nullptr || sp > base) return;
    const VMCodeShapes& shapes = *bytecode->m_pShapes;
    auto at = static_cast<size_t>(position / 4);
    if (position < 0 || (position & 3) != 0 || at >= shapes.before.size()) return;
    int32_t node = shapes.thrown[at];
    ptrdiff_t held = base - sp;
    if (node >= 0) {
        if (held < shapes.nodes[static_cast<size_t>(node)].bytes) return;
    } else {
        node = shapes.before[at];
        while (node > 0 && shapes.nodes[static_cast<size_t>(node)].bytes > held)
            node = shapes.nodes[static_cast<size_t>(node)].parent;
        if (node < 0 || shapes.nodes[static_cast<size_t>(node)].bytes != held) return;
    }
    ReleaseSlots(shapes, node, base);
}

// What an instruction that ended the frame on an error left of its level's
// stack, whose slots lie below base, let go by the kinds the check proved.
// Every handler's error path either leaves its operands where they were or
// releases them (popped, or left undefined in place), so the stack is the
// instruction's own less the operands it popped. An instruction that went
// on after reporting the error (a read whose value was no array, a call that
// failed inside) leaves the stack the instruction leaves, its result on what
// lay below its operands. A stack that matches none of these is left alone.
// The top value goes to result where one is given and the top slot holds a
// value.
VM_NOINLINE void ReleaseFailedLevel(VMBuffer* bytecode, int32_t position, uint8_t* base, uint8_t* sp, RValue* result) {
    if (bytecode == nullptr || bytecode->m_pShapes == nullptr || sp > base) return;
    const VMCodeShapes& shapes = *bytecode->m_pShapes;
    auto at = static_cast<size_t>(position / 4);
    if (position < 0 || (position & 3) != 0 || at >= shapes.before.size()) return;
    auto bytes = [&](int32_t node) { return shapes.nodes[static_cast<size_t>(node)].bytes; };
    ptrdiff_t held = base - sp;
    int32_t node = shapes.before[at];
    while (node > 0 && bytes(node) > held)
        node = shapes.nodes[static_cast<size_t>(node)].parent;
    bool value = false;
    // A proven stack as deep as the one held: its top value, and what lies below.
    auto take = [&](int32_t top) {
        value = top > 0 && shapes.nodes[static_cast<size_t>(top)].kind == VMTYPE_VARIABLE;
        node = value ? shapes.nodes[static_cast<size_t>(top)].parent : top;
    };
    if (node >= 0 && bytes(node) == held) {
        take(node);
    } else {
        int32_t after = -1;
        if (position + 4 <= bytecode->m_size) {
            uint32_t w = VM_ReadWord(bytecode->m_pBuffer + position);
            if (w != VM_BREAK_WORD) after = shapes.Before(position + VM_InstructionLength(w));
        }
        if (after >= 0 && bytes(after) == held) {
            take(after);
        } else {
            node = shapes.thrown[at];
            if (node < 0 || bytes(node) + 16 != held) return;
            value = true;
        }
    }
    if (value) {
        RValue top = VM_Load<RValue>(sp);
        if (result != nullptr) {
            RValue_Release(result);
            *result = top;
        } else {
            RValue_Release(&top);
        }
        RValue none;
        RValue_InitUndefined(&none);
        VM_Store(sp, &none, sizeof none);
    }
    ReleaseSlots(shapes, node, base);
}

// The frame resumes at the handler the search found: what the abandoned
// levels held is let go, and the thrown value alone stands on the level's
// stack. A position the check did not prove to be a handler is not run.
VM_NOINLINE uint8_t* ResumeAtHandler(VMCallFrame* frame, uint8_t* sp) {
    ReleaseAbandoned(frame, sp);
    g_VMState.exceptionInFlight = 0;
    const VMCodeShapes* shapes = frame->bytecode != nullptr ? frame->bytecode->m_pShapes : nullptr;
    uint8_t* base = frame->callDepth > 0 ? frame->callRecord : frame->stackStart;
    if (shapes == nullptr || !shapes->IsHandler(frame->position) || g_VMState.exceptionResume != base) {
        frame->instructionPosition = frame->position;
        VM_FrameErrorEnd(frame, "exception handler at 0x%08x is not a handler of the code", frame->position);
        return base;
    }
    sp = g_VMState.exceptionResume - 16;
    StoreCaughtValue(sp);
    ResumeArguments(frame);
    return sp;
}

// What the frame's own code left on its stack when it ended: a value on top
// becomes the result, and everything else is let go. Only a stack the check
// proved is read: a frame that an exception leaves keeps its result as it
// was.
void FinishStack(VMCallFrame* frame, uint8_t* sp, RValue* out, bool unwound, bool searched) {
    VMBuffer* bytecode = frame->bytecode;
    if (frame->callDepth > 0 || g_VMState.exceptionInFlight != 0 || bytecode == nullptr ||
        bytecode->m_pShapes == nullptr || sp > frame->stackStart)
        return;
    const VMCodeShapes& shapes = *bytecode->m_pShapes;
    auto bytes = [&](int32_t node) { return shapes.nodes[static_cast<size_t>(node)].bytes; };
    ptrdiff_t held = frame->stackStart - sp;
    if (frame->ending) {
        // Ended by an error: the stack is the failed instruction's, less the
        // operands it consumed, or, where calls were unwound, the stack after
        // the outermost call. Its top value, when it is one, is the result,
        // and the rest is let go. A stack an exception's handler search left
        // is the search's to release.
        if (searched) return;
        if (unwound) {
            ReleaseFailedLevel(bytecode, frame->position, frame->stackStart, sp, out);
        } else {
            ReleaseFailedLevel(bytecode, frame->instructionPosition, frame->stackStart, sp, out);
        }
        return;
    }
    int32_t end = frame->endPosition;
    int32_t below = -1;
    bool value = false;
    if (end >= 0 && (end & 1) != 0) {
        // A ret left its value on what was below its operand.
        below = shapes.Before(end & ~3);
        while (below > 0 && bytes(below) > held - 16)
            below = shapes.nodes[static_cast<size_t>(below)].parent;
        value = true;
        if (below < 0 || bytes(below) != held - 16) return;
    } else {
        int32_t node = shapes.Before(end >= 0 ? end & ~3 : frame->codeLength);
        if (node < 0 || bytes(node) != held) return;
        value = node > 0 && shapes.nodes[static_cast<size_t>(node)].kind == VMTYPE_VARIABLE;
        below = value ? shapes.nodes[static_cast<size_t>(node)].parent : node;
    }
    if (value) {
        RValue top = VM_Load<RValue>(sp);
        if (out != nullptr) {
            RValue_Release(out);
            *out = top;
        } else {
            RValue_Release(&top);
        }
    }
    ReleaseSlots(shapes, below, frame->stackStart);
}

}  // namespace vm_internal

namespace vm_internal {

TryHookCache g_tryHook;

VM_NOINLINE int32_t FindTryHook() {
    if (!Builtin_Find("@@try_hook@@", &g_tryHook.id)) g_tryHook.id = -1;
    g_tryHook.builtins = Builtin_Generation();
    g_tryHook.scripts = Script_Count();
    return g_tryHook.id;
}

}  // namespace vm_internal

namespace {

// The proof of a blob that has none, or one made before the try hook it
// knew changed; kept apart from the check that every run makes.
VM_NOINLINE const VMCodeShapes* ProveShapes(VMBuffer* bytecode, const char* name, char* error, size_t errorSize,
                                            int32_t hook) {
    delete bytecode->m_pShapes;
    bytecode->m_pShapes = nullptr;
    // The tables were checked when the code was loaded; what the code does
    // to the stack is proven once, before it first runs.
    VMCodeLimits limits;
    limits.stringCount = -1;
    limits.debugStringCount = -1;
    limits.builtinFunctionCount = -1;
    limits.scriptCount = -1;
    limits.builtinVariableCount = -1;
    limits.tryHookFunction = hook;
    // Armed breakpoints hide the words they cover: the proof reads the code
    // with the words the breakpoint table saved.
    const uint8_t* words = bytecode->m_pBuffer;
    std::vector<uint8_t> restored;
    for (int i = 0; i < VM_BREAKPOINT_COUNT; ++i) {
        const VMBreakpoint& breakpoint = VM_GetBreakpoint(i);
        if (breakpoint.address == nullptr || breakpoint.address < words ||
            breakpoint.address + 4 > words + bytecode->m_size || VM_ReadWord(breakpoint.address) != VM_BREAK_WORD)
            continue;
        if (restored.empty()) restored.assign(words, words + bytecode->m_size);
        std::memcpy(restored.data() + (breakpoint.address - words), &breakpoint.savedWord, 4);
    }
    if (!restored.empty()) words = restored.data();
    auto* shapes = new VMCodeShapes;
    char reason[256];
    bool proven = VM_CheckCode(words, bytecode->m_size, 0, limits, reason, sizeof reason, shapes);
    if (!proven) {
        delete shapes;

        if (error != nullptr && errorSize > 0)
            std::snprintf(error, errorSize, "Bytecode of %s refused: %s", name != nullptr ? name : "<unnamed>", reason);
        return nullptr;
    }
    bytecode->m_pShapes = shapes;
    return shapes;
}

}  // namespace

const VMCodeShapes* VM_CodeShapes(VMBuffer* bytecode, const char* name, char* error, size_t errorSize) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    if (bytecode == nullptr) return nullptr;
    const int32_t hook = TryHookFunction();
    // Proven before the object runtime registered its try hook: the
    // handlers are found anew.
    if (bytecode->m_pShapes != nullptr && bytecode->m_pShapes->tryHook == hook) return bytecode->m_pShapes;
    return ProveShapes(bytecode, name, error, errorSize, hook);
}

void VM_NoteAbandonedLevel(VMCallFrame* frame) {
    if (frame == nullptr || frame->abandonedBase != nullptr) return;
    frame->abandonedBase = frame->callRecord != nullptr ? frame->callRecord : frame->stackStart;
    frame->abandonedCode = frame->bytecode;
    frame->abandonedPosition = frame->instructionPosition;
}

void VM_ReleaseLevel(VMCallFrame* frame) {
    VMBuffer* bytecode = frame != nullptr ? frame->bytecode : nullptr;
    if (bytecode == nullptr || bytecode->m_pShapes == nullptr) return;
    // The level is back from the call it made: its stack is the call's result
    // on what lay below the call's operands.
    int32_t node = bytecode->m_pShapes->Before(frame->position);
    if (node < 0) return;
    ReleaseSlots(*bytecode->m_pShapes, node, frame->callRecord != nullptr ? frame->callRecord : frame->stackStart);
}
