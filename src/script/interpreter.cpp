// The interpreter's frames, calls and returns: VM_Execute and the frame it
// runs, script and builtin calls, the locals bins and stack blocks, the
// handlers of calls, branches, pushes and pops, hooks and settings.
#include "script/interpreter_internal.h"

VMState g_VMState = {};

const VMHandler VM_HandlerTable[VMOP_COUNT] = {
#define VM_SLOT(slot, Name, Handler) Handler,
#include "script/opcodes.def"
};

namespace vm_internal {

VMHooks g_hooks;
VMObjectRuntimeHooks g_objectHooks;

}  // namespace vm_internal

namespace {

VMDispatch g_dispatch = VM_DISPATCH_GOTO;

constexpr int kWithListCapacity = 32;
constexpr int kProfilerBuiltins = 0;
constexpr int kProfilerCode = 1;
// Slot 0 of a call's locals holding the element store alone
// (VM_NewArgumentElements), which nothing but that call reaches: freed with
// the locals. No code that can tell the flags apart reads such a slot.
constexpr uint32_t kOwnedArgumentsFlags = VM_ARGUMENT_ELEMENTS_FLAGS;

bool DebuggerAttached() {
    if (g_hooks.debuggerAttachedAt != nullptr) return *g_hooks.debuggerAttachedAt;
    return g_hooks.debuggerAttached != nullptr && g_hooks.debuggerAttached();
}

bool ProfilerOn() {
    if (g_hooks.profilerOnAt != nullptr) return *g_hooks.profilerOnAt;
    return g_hooks.profilerOn != nullptr && g_hooks.profilerOn();
}

// Runaway recursion reached a cap: the code's name in a box captioned
// "Stack overflow...", then the frame (when one runs) ends the way it ends
// at the end of its code, unwinding its script calls. Not a runtime error:
// the game goes on.
void StackOverflow(VMCallFrame* frame, const char* codeName) {
    ScriptHost()->Dialog_ShowCaptionedMessage(codeName != nullptr ? codeName : "", "Stack overflow...");
    VM_EndFrame(frame);
}

// "-trace" and the listing of every code record that runs.
VM_NOINLINE void TraceEntry(CCode* code, const char* name) {
    if (g_VMState.traceCalls != 0) DebugConsole->Output("script = %s\n", name);
    if (g_VMState.traceListing != 0)
        VM_ListCode(DebugConsole, code->m_pVM->m_pBuffer, code->m_pVM->m_size, name, VM_EngineListNames());
}

void FreeArgumentElements(QVObjectBase* store) {
    if (store != nullptr) QVObjectBase_Free(store);
}

}  // namespace

namespace vm_internal {

// Frees the element store of arguments that a call's own locals object
// holds, before the locals go.
void FreeOwnedArguments(QVObjectBase* locals) {
    if (locals == nullptr || locals->m_slotCount < 1 || locals->m_slots == nullptr) return;
    RValue& slot = locals->m_slots[0];
    if (slot.kind != VALUE_OBJECT || slot.flags != kOwnedArgumentsFlags || slot.pObj == nullptr) return;
    QVObjectBase* arguments = slot.pObj;
    slot.pObj = nullptr;
    slot.flags = 0;
    slot.kind = VALUE_UNSET;
    FreeArgumentElements(arguments);
}

}  // namespace vm_internal

namespace {

// A typed value returned by ret, as the 16-byte value a caller receives.
RValue ReturnedValue(uint32_t type, const uint8_t* sp) {
    RValue value;
    switch (type) {
        case VMTYPE_DOUBLE:
            SetReal(&value, VM_Load<double>(sp));
            break;
        case VMTYPE_FLOAT:
            SetReal(&value, VM_Load<float>(sp));
            break;
        case VMTYPE_INT:
            SetReal(&value, VM_Load<int32_t>(sp));
            break;
        case VMTYPE_LONG:
            SetReal(&value, static_cast<double>(VM_Load<int64_t>(sp)));
            break;
        case VMTYPE_BOOL:
            RValue_InitBool(&value, VM_Load<int32_t>(sp) != 0);
            break;
        case VMTYPE_STRING:
            value.v64 = 0;
            value.flags = 0;
            value.kind = VALUE_STRING;
            value.pRefString = VM_StringHandleTake(VM_Load<uint32_t>(sp));
            break;
        case VMTYPE_VARIABLE:
            value = VM_Load<RValue>(sp);
            break;
        default:
            RValue_InitUndefined(&value);
            break;
    }
    return value;
}

}  // namespace

namespace vm_internal {

// The argument array of the frame's running call level, made current again
// where an exception resumes: the handler search may have ended this
// frame's script calls while a nested frame ran, whose end then restored the
// arguments of a call that no longer runs.
void ResumeArguments(VMCallFrame* frame) {
    if (frame->callDepth > 0 && frame->callRecord != nullptr) {
        VM_Args = reinterpret_cast<RValue*>(frame->callRecord + sizeof(VMCallRecord));
        VM_ArgCount = RecordAt(frame->callRecord)->calleeArgCount;
    } else {
        VM_ArgCount = frame->ownedArgCount;
        VM_Args = frame->ownedArgCount > 0 ? reinterpret_cast<RValue*>(frame->stack + frame->stackSize - 16 -
                                                                       16 * static_cast<size_t>(frame->ownedArgCount))
                                           : nullptr;
    }
}

}  // namespace vm_internal

namespace {

void SetCalleeSlot(QVObjectBase* locals, QVObjectBase* callee);

// Pushes the call record below the arguments at sp and switches the frame to
// the code record; the checks are the caller's.
VM_INLINE uint8_t* EnterScript(VMCallFrame* frame, uint8_t* sp, int argc, CCode* code, QVObjectBase* locals,
                               QVObjectBase* callee, int32_t shift) {
    uint8_t* stackEnd = frame->stack + frame->stackSize;
    uint8_t* r = sp - sizeof(VMCallRecord);
    // Every field is set below: no clearing first.
    VMCallRecord& record = *new (r) VMCallRecord;
    record.self = frame->self;
    record.other = frame->other;
    record.locals = frame->locals;
    record.codeRecord = frame->codeRecord;
    record.tryHandlers = nullptr;
    record.position = frame->position;
    record.argCount = VM_ArgCount;
    record.callRecordFromEnd = frame->callRecord != nullptr ? static_cast<int32_t>(stackEnd - frame->callRecord) : -1;
    // One unsigned comparison: an array outside the block (null included)
    // lies more than the block's size below its end.
    uintptr_t argsDistance = reinterpret_cast<uintptr_t>(stackEnd) - reinterpret_cast<uintptr_t>(VM_Args);
    record.argsFromEnd =
        argsDistance <= static_cast<uintptr_t>(frame->stackSize) ? static_cast<int32_t>(argsDistance) : -1;
    record.calleeArgCount = argc;
    record.localsCount = frame->localsCount;
    record.localsSupplied = frame->localsSupplied ? 1 : 0;
    record.argShift = static_cast<uint8_t>(shift);
    record.profiled = frame->profiling ? 1 : 0;
    record.callerGeneration = 0;
    record.callerOps = nullptr;

    VM_Args = reinterpret_cast<RValue*>(sp);
    VM_ArgCount = argc;

    VMBuffer* bytecode = code->m_pVM;
    frame->position = 0;
    frame->bytecode = bytecode;
    frame->code = bytecode->m_pBuffer;
    frame->codeLength = bytecode->m_size;
    frame->lineTable = code->m_pLineTable;
    frame->sourceText = code->m_pText;
    frame->codeName = code->m_pName;
    frame->codeRecord = code;
    frame->callRecord = r;
    frame->stackLimit = r;

    frame->localsSupplied = locals != nullptr;
    frame->locals = locals;
    frame->localsCount = code->m_localsCount;
    // The callee's slot of the locals, when the script can see it: code that
    // never reads its first local (nor makes functions that could) runs
    // without it, and with its locals made only when it first uses one.
    if (g_VMState.objectRuntime != 0 && (callee != nullptr || VM_CodeArgumentsUse(code) != VM_ARGUMENTS_NONE))
        SetCalleeSlot(VM_FrameLocals(frame), callee);

    ++frame->callDepth;
    if (record.profiled != 0 && g_hooks.profilerBegin != nullptr) g_hooks.profilerBegin(kProfilerCode, code->m_index);
    return r;
}

}  // namespace

namespace vm_internal {

LocalsBin g_localsBins[kLocalsBinSlots + 1];

VM_NOINLINE void RetireLocals(QVObjectBase* object) {
    int32_t n = object->m_slotCount;
    // Only a call to a function value keeps its arguments' element store in
    // its locals: the slot is looked at here before anything is called.
    if (n > 0 && object->m_slots != nullptr && object->m_slots[0].kind == VALUE_OBJECT &&
        object->m_slots[0].flags == kOwnedArgumentsFlags)
        FreeOwnedArguments(object);
    if (n <= 0 || n > kLocalsBinSlots || g_localsBins[n].count >= kLocalsPerBin ||
        object->m_objectKind != QVOBJECT_PLAIN || object->m_pooled || object->m_slots == nullptr ||
        object->m_pScopeNext != nullptr || (object->m_pVariables != nullptr && object->m_pVariables->Count() > 0)) {
        QVObjectBase_Free(object);
        return;
    }
    RValue_NotifyFree(object);
    GCTable_Remove(object);
    for (int32_t i = 0; i < n; ++i) {
        RValue& slot = object->m_slots[i];
        if (!HoldsNothing(slot.kind)) RValue_Release(&slot);
        slot.v64 = 0;
        slot.flags = 0;
        slot.kind = VALUE_UNSET;
    }
    LocalsBin& bin = g_localsBins[n];
    bin.objects[bin.count++] = object;
}

}  // namespace vm_internal

namespace {

void FreeLocalsBins() {
    for (LocalsBin& bin : g_localsBins) {
        while (bin.count > 0)
            delete bin.objects[--bin.count];
    }
}

// Interpreter stack blocks. Every event of every instance starts a frame,
// and most frames never grow: blocks of the first size from frames that
// ended wait here for the next VM_Execute, so that a frame allocates
// nothing. Calls from native code (a sort's comparator, map's callback) each
// run a nested frame of their own and hold one block each, hence room for
// several. They come from the C heap rather than the memory manager, whose
// block counts would otherwise take the waiting blocks for leaks.
constexpr int kSpareStackBlocks = 32;
uint8_t* g_spareStacks[kSpareStackBlocks];
int g_spareStackCount = 0;

uint8_t* TakeStackBlock(size_t size) {
    if (size == VM_STACK_STEP && g_spareStackCount > 0) return g_spareStacks[--g_spareStackCount];
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (block == nullptr) std::abort();
    return block;
}

void RetireStackBlock(uint8_t* block, int32_t size) {
    if (size == VM_STACK_STEP && g_spareStackCount < kSpareStackBlocks) {
        g_spareStacks[g_spareStackCount++] = block;
        return;
    }
    std::free(block);
}

void FreeSpareStacks() {
    while (g_spareStackCount > 0)
        std::free(g_spareStacks[--g_spareStackCount]);
}

}  // namespace

namespace vm_internal {

// Lets go of what the values from at to end hold (their slots are being
// popped).
VM_NOINLINE void ReleaseArgumentSlots(uint8_t* at, const uint8_t* end) {
    for (; at < end; at += 16) {
        uint32_t kind = VM_Load<uint32_t>(at + 12) & KIND_MASK;
        if (kind - VALUE_STRING > VALUE_PTR - VALUE_STRING) continue;
        RValue value = VM_Load<RValue>(at);
        RValue_Free(&value);
    }
}

}  // namespace vm_internal

namespace {

// Both loops: instructions, then the end of each script call that runs out of
// code, until the frame's own code ends. Built into VM_Execute, which runs it
// for every event of every instance.
template <bool kOwnsArguments = true>
VM_INLINE void RunFrame(VMCallFrame* frame, RValue* out, bool debug, bool freeLocals) {
    int savedArgCount = VM_ArgCount;
    g_VMState.currentFrame = frame;
    frame->profiling = ProfilerOn();
    uint8_t* sp = frame->stackStart;
    bool unwound = false;
    bool searched = false;
    for (;;) {
        bool leaving = frame->ending || (g_VMState.exceptionInFlight != 0 && g_VMState.exceptionFrame != frame);
        if (!leaving) {
            if (debug) {
                sp = RunInstructionsDebug(frame, sp);
            } else if (!g_fastPaths) {
                sp = RunInstructionsSwitch(frame, sp);
            } else if (g_dispatch == VM_DISPATCH_GOTO) {
                sp = RunTranslated<true>(frame, sp);
            } else {
                sp = RunTranslated<false>(frame, sp);
            }
        }
        if (frame->abandonedBase != nullptr) {
            ReleaseAbandoned(frame, sp);
            searched = true;
        }
        if (frame->callDepth <= 0) break;
        // A script call level the error ends: what its stack holds goes with
        // it. Where an exception's handler search met the frame, it has
        // released the levels it ended.
        if (frame->ending && !searched) {
            if (unwound) {
                VM_ReleaseLevel(frame);
            } else {
                ReleaseFailedLevel(frame->bytecode, frame->instructionPosition, frame->callRecord, sp, nullptr);
            }
        }
        sp = VM_PopFrame(sp, frame);
        unwound = true;
    }
    VM_ArgCount = savedArgCount;
    VM_WithReleaseFrame(frame);
    // Most code ends with nothing on its stack: no result and nothing to let
    // go.
    if (sp != frame->stackStart || frame->ending) FinishStack(frame, sp, out, unwound, searched);
    if constexpr (kOwnsArguments) {
        uint8_t* ownedArgs = frame->stack + frame->stackSize - 16 - 16 * static_cast<size_t>(frame->ownedArgCount);
        for (int32_t i = 0; i < frame->ownedArgCount; ++i) {
            RValue arg = VM_Load<RValue>(ownedArgs + 16 * static_cast<size_t>(i));
            if (!HoldsNothing(arg.kind)) RValue_Release(&arg);
        }
        frame->ownedArgCount = 0;
    }
    // Of the base record only its try handlers are left to free.
    auto* tryHandlers = VM_Load<void*>(frame->stackStart + offsetof(VMCallRecord, tryHandlers));
    if (tryHandlers != nullptr && g_objectHooks.freeTryHandlers != nullptr) g_objectHooks.freeTryHandlers(tryHandlers);
    RetireStackBlock(frame->stack, frame->stackSize);
    frame->stack = nullptr;
    if (freeLocals && !frame->localsSupplied && frame->locals != nullptr) {
        FreeCallLocals(frame->locals);
        frame->locals = nullptr;
    }
}

void SetCalleeSlot(QVObjectBase* locals, QVObjectBase* callee) {
    if (g_VMState.objectRuntime == 0 || locals == nullptr || locals->m_slotCount < 1) return;
    RValue_Release(&locals->m_slots[0]);
    locals->m_slots[0].pObj = callee;
    locals->m_slots[0].flags = kCalleeFlags;
    locals->m_slots[0].kind = VALUE_OBJECT;
}

void SetOwnedArguments(QVObjectBase* locals, QVObjectBase* arguments) {
    if (locals == nullptr || locals->m_slotCount < 1) {
        FreeArgumentElements(arguments);
        return;
    }
    SetCalleeSlot(locals, arguments);
    locals->m_slots[0].flags = kOwnedArgumentsFlags;
}

}  // namespace

// ---- State, hooks and tables ----

void VM_SetHooks(const VMHooks& hooks) {
    g_hooks = hooks;
}

const VMHooks& VM_GetHooks() {
    return g_hooks;
}

void VM_SetDispatch(VMDispatch dispatch) {
    g_dispatch = dispatch;
}

void VM_SetFastPaths(bool on) {
    g_fastPaths = on;
}

VMDispatch VM_GetDispatch() {
    return g_dispatch;
}

bool VM_HasComputedGoto() {
#if defined(__GNUC__)
    return true;
#else
    return false;
#endif
}

void VM_SetObjectRuntime(bool on) {
    const uint8_t value = on ? 1 : 0;
    if (g_VMState.objectRuntime == value) return;
    g_VMState.objectRuntime = value;
    // Which calls the translated loop makes itself depends on the runtime:
    // the call sites found so far are looked up again.
    VM_CodeChanged();
}

void VM_SetGameLocalCount(int count) {
    g_VMState.gameLocalCount = count > 0 ? count : 0;
}

bool VM_CheckCodeRecord(const CCode* code, int instanceSlots, int globalSlots, int localSlots, char* error,
                        size_t errorSize) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    if (code == nullptr || code->m_pVM == nullptr) return true;
    VMCodeLimits limits;
    limits.stringCount = g_stringCount;
    limits.debugStringCount = 0;
    limits.builtinFunctionCount = Builtin_Count();
    limits.scriptCount = Script_Count();
    limits.extensionFunctionCount = -1;
    limits.builtinVariableCount = BuiltinVariable_Count();
    limits.instanceSlotCount = instanceSlots;
    limits.globalSlotCount = globalSlots;
    limits.localSlotCount = localSlots;
    int32_t hook = -1;
    limits.tryHookFunction = Builtin_Find("@@try_hook@@", &hook) ? hook : -1;
    char reason[256];
    if (VM_CheckCode(code->m_pVM->m_pBuffer, code->m_pVM->m_size, 0, limits, reason, sizeof reason)) return true;
    if (error != nullptr && errorSize > 0)
        std::snprintf(error, errorSize, "Bytecode of %s refused: %s",
                      code->m_pName != nullptr ? code->m_pName : "<unnamed>", reason);
    return false;
}

void VM_Init() {
    if (g_hooks.clearBreakpoints != nullptr) {
        g_hooks.clearBreakpoints();
    } else {
        VM_ClearBreakpoints();
    }
    g_VMState.stepMode = -1;
    g_VMState.stepStartLine = -1;
    g_VMState.debugInstructionCounter = 0;
    if (g_VMState.withList == nullptr) {
        g_VMState.withList =
            static_cast<void**>(MemoryManager_Alloc(sizeof(void*) * kWithListCapacity, "List", 50, true));
        g_VMState.withCapacity = kWithListCapacity;
        g_VMState.withCount = 0;
    }
    VMErrorHooks errors = VM_GetErrorHooks();
    errors.endFrame = VM_EndFrame;
    errors.endAllFrames = [] {
        for (VMCallFrame* frame = g_VMState.currentFrame; frame != nullptr; frame = frame->outer)
            VM_EndFrame(frame);
    };
    VM_SetErrorHooks(errors);
    Code_SetVMExecute(VM_Execute, VM_ExecutePlain);
    VariableRuntimeHooks variables;
    variables.objectRuntime = [] { return g_VMState.objectRuntime != 0; };
    variables.scopeChainHead = [] { return g_VMState.scopeChainHead; };
    variables.callGetter = [](QVObjectBase* holder, QVObjectBase* accessor, RValue* out) {
        if (g_objectHooks.callGetter != nullptr) g_objectHooks.callGetter(holder, accessor, out);
    };
    variables.callSetter = [](QVObjectBase* holder, QVObjectBase* accessor, RValue* value) {
        if (g_objectHooks.callSetter != nullptr) g_objectHooks.callSetter(holder, accessor, value);
    };
    Variable_SetRuntimeHooks(variables);
}

void VM_Shutdown() {
    VM_WithReleaseAll();
    FreeLocalsBins();
    FreeSpareStacks();
    MemoryManager_Free(g_VMState.withList);
    g_VMState.withList = nullptr;
    g_VMState.withCount = 0;
    g_VMState.withCapacity = 0;
    ReleaseLeftoverHandles();
    g_handles.shrink_to_fit();
}

void VM_FrameErrorEnd(VMCallFrame* frame, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(message, sizeof message, format, args);
#pragma GCC diagnostic pop
    va_end(args);
    VM_FrameError(frame, "%s", message);
    // The error path returns in quiet mode and while the game ends itself;
    // nothing more of the failing code runs either way.
    VM_EndFrame(frame);
}

QVObjectBase* VM_FrameLocals(VMCallFrame* frame) {
    if (frame->locals == nullptr && !frame->localsSupplied) frame->locals = QVObjectBase_New(frame->localsCount);
    return frame->locals;
}

void VM_EndFrame(VMCallFrame* frame) {
    if (frame == nullptr) return;
    frame->ending = true;
    frame->position = frame->codeLength;
}

// ---- Frames ----

namespace {

// Event code mostly runs with no arguments, no supplied locals, nothing
// traced or debugged, the object runtime off, a spare stack block waiting
// and its code's shapes current: this entry does only what such a frame
// needs. Whatever else a frame may need takes the full entry below, as does
// anything that fails here (the full entry reports it).
VM_INLINE bool LeanEntry(const CCode* code, int flags) {
    if ((flags & ~1) != 0) return false;
    if ((g_VMState.traceCalls | g_VMState.traceListing | g_VMState.objectRuntime) != 0) return false;
    if (g_VMState.nativeOverflowDepth != 0 || g_VMState.nativeDepth >= VM_MAX_NATIVE_DEPTH) return false;
    if (g_spareStackCount == 0 || code == nullptr) return false;
    const VMBuffer* bytecode = code->m_pVM;
    return bytecode != nullptr && bytecode->m_pBuffer != nullptr && CurrentShapes(bytecode) != nullptr &&
           !DebuggerAttached();
}

VM_INLINE void ExecuteLean(CCode* code, CInstance* self, CInstance* other, RValue* result, int flags) {
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (g_VMState.nativeDepth == 0) {
        g_VMState.nativeStackBase = here;
    } else if (here < g_VMState.nativeStackBase && g_VMState.nativeStackBase - here > VM_MAX_NATIVE_STACK) {
        StackOverflow(nullptr, code->m_pName != nullptr ? code->m_pName : "");
        return;
    }
    VMBuffer* bytecode = code->m_pVM;
    VMCallFrame frame;
    static_assert(sizeof(VMCallFrame) == 192, "every member of the frame is set here");
    frame.inner = nullptr;
    frame.abandonedBase = nullptr;
    frame.abandonedCode = nullptr;
    frame.abandonedPosition = 0;
    frame.endPosition = -1;
    uint8_t* stack = g_spareStacks[--g_spareStackCount];
    frame.stack = stack;
    frame.localsSupplied = false;
    frame.locals = nullptr;
    frame.self = self;
    frame.other = other;
    frame.code = bytecode->m_pBuffer;
    frame.bytecode = bytecode;
    frame.codeName = code->m_pName;
    frame.lineTable = code->m_pLineTable;
    frame.sourceText = code->m_pText;
    frame.stackSize = VM_STACK_STEP;
    frame.position = 0;
    frame.callDepth = 0;
    frame.codeLength = bytecode->m_size;
    frame.instructionPosition = 0;
    frame.codeRecord = code;
    frame.ending = false;
    frame.localsCount = g_VMState.gameLocalCount;
    frame.ownedArgCount = 0;
    frame.profiling = false;

    // No arguments: the array VM_Args names is empty, at the end of the
    // block, and the base record lies below it.
    uint8_t* argsAt = stack + VM_STACK_STEP - 16;
    RValue* savedArgs = VM_Args;
    int savedArgCount = VM_ArgCount;
    VM_Args = reinterpret_cast<RValue*>(argsAt);
    VM_ArgCount = 0;
    uint8_t* sp = argsAt - sizeof(VMCallRecord);
    auto* base = new (sp) VMCallRecord{};
    base->callRecordFromEnd = -1;
    base->argsFromEnd = -1;
    frame.callRecord = sp;
    frame.stackLimit = sp;
    frame.stackStart = sp;

    VMCallFrame* outer = g_VMState.currentFrame;
    if (outer != nullptr) outer->inner = &frame;
    frame.outer = outer;
    g_VMState.currentFrame = &frame;
    ++g_VMState.nativeDepth;

    QVObjectBase* savedScope = g_VMState.scopeChainHead;
    if ((flags & 1) != 0 && self != nullptr) {
        Instance_Object(self)->m_pScopeNext = savedScope;
        g_VMState.scopeChainHead = Instance_Object(self);
    }

    RunFrame<false>(&frame, result, false, true);

    if (outer != nullptr) outer->inner = nullptr;
    g_VMState.currentFrame = outer;
    VM_Args = savedArgs;
    VM_ArgCount = savedArgCount;
    g_VMState.scopeChainHead = savedScope;
    if (--g_VMState.nativeDepth == 0 && !g_handles.empty()) ReleaseLeftoverHandles();
    if (g_VMState.nativeDepth < g_VMState.nativeOverflowDepth) g_VMState.nativeOverflowDepth = 0;
}

VM_NOINLINE void ExecuteFull(CCode* code, CInstance* self, CInstance* other, RValue* result, QVObjectBase* locals,
                             int argc, RValue* args, int flags, QVObjectBase* callee);

}  // namespace

void VM_ExecutePlain(CCode* code, CInstance* self, CInstance* other, RValue* result, int flags) {
    if (LeanEntry(code, flags)) {
        ExecuteLean(code, self, other, result, flags);
    } else {
        ExecuteFull(code, self, other, result, nullptr, 0, nullptr, flags, nullptr);
    }
}

void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, QVObjectBase* locals, int argc,
                RValue* args, int flags, QVObjectBase* callee) {
    if ((argc <= 0 || args == nullptr) && locals == nullptr && callee == nullptr) {
        VM_ExecutePlain(code, self, other, result, flags);
    } else {
        ExecuteFull(code, self, other, result, locals, argc, args, flags, callee);
    }
}

namespace {

void ExecuteFull(CCode* code, CInstance* self, CInstance* other, RValue* result, QVObjectBase* locals, int argc,
                 RValue* args, int flags, QVObjectBase* callee) {
    if (code == nullptr || code->m_pVM == nullptr || code->m_pVM->m_pBuffer == nullptr) return;
    if (argc < 0 || args == nullptr) argc = 0;
    const char* name = code->m_pName != nullptr ? code->m_pName : "";
    if ((g_VMState.traceCalls | g_VMState.traceListing) != 0) TraceEntry(code, name);

    // Nothing runs while native calls unwind from a stack overflow.
    if (g_VMState.nativeOverflowDepth != 0) return;
    // Runaway recursion through native calls ends in a runtime error, before
    // the native stack runs out.
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (g_VMState.nativeDepth == 0) g_VMState.nativeStackBase = here;
    if (g_VMState.nativeDepth >= VM_MAX_NATIVE_DEPTH ||
        (here < g_VMState.nativeStackBase && g_VMState.nativeStackBase - here > VM_MAX_NATIVE_STACK)) {
        StackOverflow(nullptr, name);
        return;
    }

    size_t needed = 16 + 16 * static_cast<size_t>(argc) + sizeof(VMCallRecord) + VM_STACK_MARGIN;
    size_t size = (needed + VM_STACK_STEP - 1) / VM_STACK_STEP * VM_STACK_STEP;
    if (size > static_cast<size_t>(VM_MAX_STACK_SIZE)) {
        StackOverflow(nullptr, name);
        return;
    }

    // Each member set one by one: zeroing the whole frame first would cost
    // more than the short event code that most frames run.
    VMCallFrame frame;
    static_assert(sizeof(VMCallFrame) == 192, "every member of the frame is set here");
    frame.inner = nullptr;
    frame.outer = nullptr;
    frame.abandonedBase = nullptr;
    frame.abandonedCode = nullptr;
    frame.abandonedPosition = 0;
    frame.endPosition = -1;
    frame.stack = TakeStackBlock(size);
    frame.localsSupplied = false;
    frame.locals = nullptr;
    frame.self = self;
    frame.other = other;
    frame.code = code->m_pVM->m_pBuffer;
    frame.callRecord = nullptr;
    frame.bytecode = code->m_pVM;
    frame.codeName = code->m_pName;
    frame.lineTable = code->m_pLineTable;
    frame.sourceText = code->m_pText;
    frame.stackSize = static_cast<int32_t>(size);
    frame.position = 0;
    frame.callDepth = 0;
    frame.codeLength = code->m_pVM->m_size;
    frame.instructionPosition = 0;
    frame.stackLimit = nullptr;
    frame.stackStart = nullptr;
    frame.codeRecord = code;
    frame.ending = false;
    frame.localsCount = 0;
    frame.ownedArgCount = 0;
    frame.profiling = false;

    // The frame's arguments are its own copies: a script that assigns to one
    // releases its own reference, never the caller's.
    // Written where they lie, the array VM_Args names: a copy made aside
    // and moved there would wait on its own stores.
    uint8_t* argsAt = frame.stack + size - 16 - 16 * static_cast<size_t>(argc);
    for (int i = 0; i < argc; ++i) {
        RValue* arg = reinterpret_cast<RValue*>(argsAt) + i;
        if ((args[i].kind & KIND_MASK) == VALUE_REAL) {
            // A number, what callbacks mostly receive: copied as a copy of
            // any value copies it, without the call.
            arg->v64 = args[i].v64;
            arg->flags = args[i].flags & ~(RVFLAG_ARRAY_OWNER | RVFLAG_OWNS_POINTER);
            arg->kind = args[i].kind;
        } else {
            RValue_CopyNew(arg, &args[i]);
        }
    }
    frame.ownedArgCount = argc;
    RValue* savedArgs = VM_Args;
    int savedArgCount = VM_ArgCount;
    VM_Args = reinterpret_cast<RValue*>(argsAt);
    VM_ArgCount = argc;

    // Made where it lies, as the arguments are.
    uint8_t* sp = argsAt - sizeof(VMCallRecord);
    auto* base = new (sp) VMCallRecord{};
    base->callRecordFromEnd = -1;
    base->argsFromEnd = -1;
    // The frame's own arguments lie above its base record, as a call's above
    // its record.
    base->calleeArgCount = argc;
    frame.callRecord = sp;
    frame.stackLimit = sp;
    frame.stackStart = sp;

    VMCallFrame* outer = g_VMState.currentFrame;
    if (outer != nullptr) outer->inner = &frame;
    frame.outer = outer;
    g_VMState.currentFrame = &frame;
    ++g_VMState.nativeDepth;

    frame.localsSupplied = locals != nullptr && (flags & VM_EXECUTE_OWN_LOCALS) == 0;
    frame.locals = locals;
    frame.localsCount = g_VMState.gameLocalCount;
    if (g_VMState.objectRuntime != 0) {
        if ((flags & VM_EXECUTE_OWN_ARGUMENTS) != 0 && !frame.localsSupplied) {
            SetOwnedArguments(VM_FrameLocals(&frame), callee);
        } else {
            SetCalleeSlot(VM_FrameLocals(&frame), callee);
        }
    }

    QVObjectBase* savedScope = g_VMState.scopeChainHead;
    if ((flags & 1) != 0 && self != nullptr) {
        Instance_Object(self)->m_pScopeNext = g_VMState.scopeChainHead;
        g_VMState.scopeChainHead = Instance_Object(self);
    }

    if (CurrentShapes(code->m_pVM) == nullptr) {
        char refusal[320];
        if (VM_CodeShapes(code->m_pVM, name, refusal, sizeof refusal) == nullptr) {
            frame.instructionPosition = 0;
            VM_FrameErrorEnd(&frame, "%s", refusal);
        }
    }

    if (DebuggerAttached()) {
        VM_RunDebug(&frame, result, false);
    } else {
        RunFrame(&frame, result, false, true);
    }

    if (outer != nullptr) outer->inner = nullptr;
    g_VMState.currentFrame = outer;
    VM_Args = savedArgs;
    VM_ArgCount = savedArgCount;
    g_VMState.scopeChainHead = savedScope;
    if (!frame.localsSupplied && frame.locals != nullptr) FreeCallLocals(frame.locals);
    if (--g_VMState.nativeDepth == 0 && !g_handles.empty()) ReleaseLeftoverHandles();
    // The frame that ran out of native stack has ended: its callers go on.
    if (g_VMState.nativeDepth < g_VMState.nativeOverflowDepth) g_VMState.nativeOverflowDepth = 0;
}

}  // namespace

bool VM_NativeOverflowUnwinding() {
    return g_VMState.nativeOverflowDepth != 0;
}

bool VM_NativeStackExhausted() {
    if (g_VMState.nativeOverflowDepth != 0) return true;
    // Outside any frame there is no base to measure from; native code runs
    // there only at the engine's own request.
    if (g_VMState.nativeDepth == 0) return false;
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (here >= g_VMState.nativeStackBase || g_VMState.nativeStackBase - here <= VM_MAX_NATIVE_STACK) return false;
    g_VMState.nativeOverflowDepth = g_VMState.nativeDepth;
    VMCallFrame* frame = g_VMState.currentFrame;
    StackOverflow(frame, frame != nullptr ? frame->codeName : nullptr);
    return true;
}

void VM_Run(VMCallFrame* frame, RValue* out) {
    RunFrame(frame, out, false, true);
}

void VM_RunDebug(VMCallFrame* frame, RValue* out, bool freeLocals) {
    RunFrame(frame, out, true, freeLocals);
}

namespace {

// Moves the stack into a block 16384 bytes larger; false at the size limit
// (the frame has then ended at the stack cap).
bool GrowBlock(uint8_t*& sp, VMCallFrame* frame) {
    int32_t oldSize = frame->stackSize;
    if (oldSize + VM_STACK_STEP > VM_MAX_STACK_SIZE) {
        if (!frame->ending) StackOverflow(frame, frame->codeName);
        return false;
    }
    int32_t newSize = oldSize + VM_STACK_STEP;
    uint8_t* block = TakeStackBlock(static_cast<size_t>(newSize));
    std::memcpy(block + VM_STACK_STEP, frame->stack, static_cast<size_t>(oldSize));
    uint8_t* oldStack = frame->stack;
    ptrdiff_t delta = (block + VM_STACK_STEP) - oldStack;
    auto inside = [&](const void* p) {
        auto* q = static_cast<const uint8_t*>(p);
        return q >= oldStack && q <= oldStack + oldSize;
    };
    if (VM_Args != nullptr && inside(VM_Args))
        VM_Args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(VM_Args) + delta);
    if (g_VMState.exceptionFrame == frame && g_VMState.exceptionResume != nullptr && inside(g_VMState.exceptionResume))
        g_VMState.exceptionResume += delta;
    if (frame->abandonedBase != nullptr && inside(frame->abandonedBase)) frame->abandonedBase += delta;
    if (frame->callRecord != nullptr) frame->callRecord += delta;
    frame->stackLimit += delta;
    frame->stackStart += delta;
    frame->stack = block;
    frame->stackSize = newSize;
    RetireStackBlock(oldStack, oldSize);
    sp += delta;
    return true;
}

}  // namespace

bool VM_EnsureRoom(uint8_t*& sp, VMCallFrame* frame, size_t bytes) {
    while (static_cast<size_t>(sp - frame->stack) < bytes + VM_STACK_MARGIN) {
        if (!GrowBlock(sp, frame)) return false;
    }
    return true;
}

uint8_t* VM_GrowStack(uint8_t* sp, VMCallFrame* frame) {
    if (sp - frame->stack < VM_STACK_MARGIN) GrowBlock(sp, frame);
    return sp;
}

uint8_t* VM_PopFrame(uint8_t* sp, VMCallFrame* frame) {
    if (frame->callDepth <= 0 || frame->callRecord == nullptr) return sp;
    RValue zero;
    SetReal(&zero, 0.0);
    return ReturnToCaller(frame, zero);
}

// ---- Calls ----

uint8_t* DoCallScript(CScript* script, int argc, uint8_t* sp, VMCallFrame* frame, QVObjectBase* locals,
                      QVObjectBase* callee) {
    if (script == nullptr) {
        if (locals != nullptr) QVObjectBase_Free(locals);
        VM_FrameErrorEnd(frame, "call to non-existent script\n");
        return sp;
    }
    CCode* code = script->GetCode();
    if (code == nullptr || code->m_pVM == nullptr || code->m_pVM->m_size <= 0 || code->m_pVM->m_pBuffer == nullptr) {
        for (int i = 0; i < argc; ++i)
            ReleaseValueAt(sp + 16 * static_cast<size_t>(i));
        RValue zero;
        SetReal(&zero, 0.0);
        sp += 16 * static_cast<ptrdiff_t>(argc) - 16;
        VM_Store(sp, &zero, sizeof zero);
        if (locals != nullptr) QVObjectBase_Free(locals);
        return sp;
    }
    if (g_VMState.traceCalls != 0) DebugConsole->Output("script call = %s\n", script->GetName());

    char refusal[320];
    if (CurrentShapes(code->m_pVM) == nullptr &&
        VM_CodeShapes(code->m_pVM, code->m_pName, refusal, sizeof refusal) == nullptr) {
        if (locals != nullptr) QVObjectBase_Free(locals);
        VM_FrameErrorEnd(frame, "%s", refusal);
        return sp;
    }

    if (!VM_EnsureRoom(sp, frame, sizeof(VMCallRecord) + 4)) {
        if (locals != nullptr) QVObjectBase_Free(locals);
        return sp;
    }
    int32_t shift = 0;
    if ((reinterpret_cast<uintptr_t>(sp) & 7) != 0) {
        std::memmove(sp - 4, sp, 16 * static_cast<size_t>(argc));
        sp -= 4;
        shift = 4;
    }

    return EnterScript(frame, sp, argc, code, locals, callee, shift);
}

namespace {

// Moves argc arguments at sp down by 4 bytes when they are not 8-aligned, so
// that routines can read them as values; *shift receives the move.
RValue* AlignedArguments(uint8_t* sp, int argc, int32_t* shift) {
    *shift = 0;
    if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0) return reinterpret_cast<RValue*>(sp);
    std::memmove(sp - 4, sp, 16 * static_cast<size_t>(argc));
    *shift = 4;
    return reinterpret_cast<RValue*>(sp - 4);
}

}  // namespace

namespace vm_internal {

uint8_t* CallBuiltin(int32_t index, int argc, uint8_t* sp, VMCallFrame* frame) {
    BuiltinFunction* entry = Builtin_Entry(index);
    if (entry == nullptr || entry->routine == nullptr) {
        VM_FrameErrorEnd(frame, "DoCall :: builtin function %d does not exist", index);
        return sp;
    }
    Builtin_Current = entry;
    RValue result;
    SetReal(&result, 0.0);
    bool profiled = frame->profiling;
    if (profiled && g_hooks.profilerBegin != nullptr) g_hooks.profilerBegin(kProfilerBuiltins, index);
    CallStackEntry entryOnChain{g_VMState.callStack, entry, -1};
    g_VMState.callStack = &entryOnChain;
    int32_t shift = 0;
    RValue* args = AlignedArguments(sp, argc, &shift);
    entry->routine(result, frame->self, frame->other, argc, args);
    g_VMState.currentFrame = frame;
    if (profiled && g_hooks.profilerEnd != nullptr) g_hooks.profilerEnd();
    g_VMState.callStack = entryOnChain.next;
    // The arguments go either way: a catch abandons the stack below it.
    for (int i = 0; i < argc; ++i)
        RValue_Release(&args[i]);
    if (g_VMState.exceptionInFlight != 0) {
        RValue_Release(&result);
        return sp;
    }
    uint8_t* top = sp + 16 * static_cast<size_t>(argc) - 16;
    VM_Store(top, &result, sizeof result);
    return top;
}

}  // namespace vm_internal

namespace {

uint8_t* CallExtension(int32_t id, int argc, uint8_t* sp, VMCallFrame* frame) {
    RValue result;
    SetReal(&result, 0.0);
    int32_t shift = 0;
    RValue* args = AlignedArguments(sp, argc, &shift);
    if (g_hooks.extensionCall != nullptr) g_hooks.extensionCall(id, argc, args, &result);
    g_VMState.currentFrame = frame;
    for (int i = 0; i < argc; ++i)
        RValue_Release(&args[i]);
    uint8_t* top = sp + 16 * static_cast<size_t>(argc) - 16;
    VM_Store(top, &result, sizeof result);
    return top;
}

// Calling a function value: its object on top, the this value below it, the
// arguments below that.
uint8_t* CallFunctionValue(int argc, uint8_t* sp, VMCallFrame* frame) {
    if (!VM_StackHas(sp, frame, 32 + 16 * static_cast<size_t>(argc))) return sp;
    RValue function = VM_Load<RValue>(sp);
    if (function.Kind() != VALUE_OBJECT || function.pObj == nullptr) {
        VM_ThrowOrFail(frame, function.Kind() == VALUE_UNSET,
                       function.Kind() == VALUE_UNSET ? "Invalid callv target" : "Invalid callv target #2");
        RValue_Release(&function);
        ReleaseUncalled(sp + 16, argc);
        return sp + 16;
    }
    QVObjectBase* object = function.pObj;
    uint8_t* args = sp + 32;
    RValue self = VM_Load<RValue>(sp + 16);
    const RValue* callScript = JS_FindInternal(object, JSI_CALL_SCRIPT);
    const RValue* callCpp = JS_FindInternal(object, JSI_CALL_CPP);
    if ((callScript == nullptr || callScript->Kind() != VALUE_PTR) &&
        (callCpp == nullptr || callCpp->Kind() != VALUE_PTR || callCpp->ptr == nullptr)) {
        VM_ThrowOrFail(frame, false, "Invalid callv target #1");
        ReleaseUncalled(sp + 16, argc);
        return sp + 16;
    }
    QVObjectBase* thisObject = nullptr;
    bool temporary = false;
    if ((self.Kind() == VALUE_OBJECT || self.Kind() == VALUE_PTR)) {
        thisObject = static_cast<QVObjectBase*>(self.ptr);
    } else if (!VM_ValueToObject(&self, &thisObject, &temporary)) {
        VM_FrameErrorEnd(frame, "could not convert rvalue of kind=%d to object", static_cast<int>(self.Kind()));
        return sp;
    }
    if (self.Kind() != VALUE_OBJECT && self.Kind() != VALUE_PTR) RValue_Release(&self);

    if (callScript != nullptr && callScript->Kind() == VALUE_PTR) {
        QVObjectBase* locals = QVObjectBase_New(g_VMState.gameLocalCount);
        const RValue* scope = JS_FindInternal(object, JSI_SCOPE);
        if (scope != nullptr && scope->Kind() == VALUE_OBJECT) locals->m_pScopeNext = scope->pObj;
        auto* script = static_cast<CScript*>(callScript->ptr);
        int depth = frame->callDepth;
        uint8_t* r = DoCallScript(script, argc, args, frame, locals, nullptr);
        if (frame->callDepth > depth) {
            frame->self = Object_Instance(thisObject);
            // The locals object is the call's own: its return frees it
            // unless a function made by the call keeps it as its scope.
            frame->localsSupplied = false;
            QVObjectBase* arguments = nullptr;
            CCode* code = script->GetCode();
            switch (VM_CodeArgumentsUse(code)) {
                case VM_ARGUMENTS_OBJECT:
                    if (g_objectHooks.createArguments != nullptr)
                        arguments = g_objectHooks.createArguments(object, argc, VM_Args);
                    SetCalleeSlot(VM_FrameLocals(frame), arguments);
                    break;
                case VM_ARGUMENTS_ELEMENTS:
                    SetOwnedArguments(VM_FrameLocals(frame), VM_NewArgumentElements(code->m_argsCount, argc, VM_Args));
                    break;
                case VM_ARGUMENTS_NONE:
                    SetCalleeSlot(VM_FrameLocals(frame), nullptr);
                    break;
            }
        }
        return r;
    }
    auto routine = reinterpret_cast<TRoutine>(callCpp->ptr);
    RValue result;
    RValue_InitUndefined(&result);
    int32_t shift = 0;
    RValue* aligned = AlignedArguments(args, argc, &shift);
    routine(result, Object_Instance(thisObject), frame->other, argc, aligned);
    g_VMState.currentFrame = frame;
    if (temporary) QVObjectBase_Free(thisObject);
    for (int i = 0; i < argc; ++i)
        RValue_Release(&aligned[i]);
    if (g_VMState.exceptionInFlight != 0) {
        RValue_Release(&result);
        return args;
    }
    uint8_t* top = args + 16 * static_cast<size_t>(argc) - 16;
    VM_Store(top, &result, sizeof result);
    return top;
}

}  // namespace

VMArgumentsUse VM_CodeArgumentsUse(CCode* code) {
    if (code == nullptr || code->m_pVM == nullptr || code->m_pVM->m_pBuffer == nullptr) return VM_ARGUMENTS_NONE;
    if (DebuggerAttached()) return VM_ARGUMENTS_OBJECT;
    if (code->m_argumentsUse >= 0) return static_cast<VMArgumentsUse>(code->m_argumentsUse);
    int32_t scriptRef = -1;
    if (!Builtin_Find("@@script_ref@@", &scriptRef)) scriptRef = -1;
    const uint8_t* bytes = code->m_pVM->m_pBuffer;
    const int32_t size = code->m_pVM->m_size;
    VMArgumentsUse use = VM_ARGUMENTS_NONE;
    int32_t pos = 0;
    while (use != VM_ARGUMENTS_OBJECT && pos + 4 <= size) {
        const uint32_t w = VM_ReadWord(bytes + pos);
        // A word patched for a breakpoint hides the instruction under it:
        // the whole object, and the answer is not kept.
        if (VM_WordTopByte(w) == 0xff) return VM_ARGUMENTS_OBJECT;
        const int length = VM_InstructionLength(w);
        if (pos + length > size) return VM_ARGUMENTS_OBJECT;
        const uint32_t op = VM_WordOpcode(w);
        const uint32_t operand = length == 8 ? VM_ReadWord(bytes + pos + 4) : 0;
        const bool reference =
            op == VMOP_PushLocal || op == VMOP_Pop || (op == VMOP_Push && VM_WordTypeA(w) == VMTYPE_VARIABLE);
        if (reference && length == 8) {
            const bool inWord = (operand & VMREF_SCOPE_IN_WORD) != 0;
            const bool instance = (operand & VMREF_INSTANCE_SCOPE) != 0;
            const int32_t scope = VM_WordLow16(w);
            const bool first = (operand & VMREF_ID_MASK) == static_cast<uint32_t>(VM_VARIABLE_USER_BASE);
            if (inWord && !instance && scope == VM_SCOPE_ARGUMENT && op != VMOP_PushLocal) {
                use = VM_ARGUMENTS_ELEMENTS;
            } else if (!instance && (!inWord || op == VMOP_PushLocal ||
                                     (first && (scope == VM_SCOPE_LOCAL || scope == VM_SCOPE_LOCAL_OR_SELF ||
                                                scope == VM_SCOPE_CHAIN || scope == VM_SCOPE_LOCAL_CHAIN)))) {
                if (first || !inWord) use = VM_ARGUMENTS_OBJECT;
            }
        } else if (op == VMOP_Call && VM_WordTypeA(w) == VMTYPE_INT && length == 8 && scriptRef >= 0 &&
                   static_cast<int32_t>(operand) == scriptRef) {
            use = VM_ARGUMENTS_OBJECT;
        }
        pos += length;
    }
    code->m_argumentsUse = static_cast<int8_t>(use);
    return use;
}

QVObjectBase* VM_NewArgumentElements(int size, int argc, const RValue* args) {
    if (argc < 0 || args == nullptr) argc = 0;
    if (size < argc) size = argc;
    QVObjectBase* store = QVObjectBase_Alloc(size, VALUE_UNDEFINED);
    for (int i = 0; i < size; ++i) {
        RValue& slot = store->m_slots[i];
        if (i < argc) {
            RValue_CopyNew(&slot, &args[i]);
            slot.flags = RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;
        } else {
            RValue_InitUndefined(&slot);
        }
    }
    return store;
}

bool VM_StackHas(uint8_t* sp, VMCallFrame* frame, size_t bytes) {
    if (static_cast<size_t>(frame->stackLimit - sp) >= bytes && sp <= frame->stackLimit) return true;
    VM_FrameErrorEnd(frame, "Stack underflow at 0x%08x in %s", frame->instructionPosition,
                     frame->codeName != nullptr ? frame->codeName : "<unknown>");
    return false;
}

uint8_t* DoCall(uint32_t w, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame) {
    int argc = static_cast<int>(w & 0xffffu);
    uint32_t type = VM_WordTypeA(w);
    if (type == VMTYPE_VARIABLE) {
        sp = CallFunctionValue(argc, sp, frame);
        return VM_GrowStack(sp, frame);
    }
    if (type != VMTYPE_INT) {
        VM_FrameErrorEnd(frame, "DoCall :: Execution Engine type error");
        return sp;
    }
    if (!VM_StackHas(sp, frame, 16 * static_cast<size_t>(argc))) return sp;
    auto id = VM_Load<int32_t>(operand);
    if (id == VM_FUNCTION_SCRIPT_EXECUTE) {
        if (argc < 1) {
            VM_FrameErrorEnd(frame, "call to non-existent script\n");
            return sp;
        }
        RValue first = VM_Load<RValue>(sp);
        int32_t script = QVGI32(&first, 0);
        RValue_Release(&first);
        sp += 16;
        --argc;
        id = script >= 0 && script < VM_FUNCTION_SCRIPT_EXECUTE - VM_FUNCTION_SCRIPT_BASE
                 ? script + VM_FUNCTION_SCRIPT_BASE
                 : -1;
        if (id < 0) {
            VM_FrameErrorEnd(frame, "call to non-existent script\n");
            return sp;
        }
    }
    if (id < 0) {
        VM_FrameErrorEnd(frame, "DoCall :: builtin function %d does not exist", id);
        return sp;
    }
    if (id < VM_FUNCTION_SCRIPT_BASE) {
        sp = CallBuiltin(id, argc, sp, frame);
    } else if (id < VM_FUNCTION_SCRIPT_EXECUTE) {
        sp = DoCallScript(Script_Data(id - VM_FUNCTION_SCRIPT_BASE), argc, sp, frame, nullptr, nullptr);
    } else {
        sp = CallExtension(id - VM_FUNCTION_EXTENSION_BASE, argc, sp, frame);
    }
    return VM_GrowStack(sp, frame);
}

uint8_t* DoRet(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    uint32_t type = VM_WordTypeA(w);
    RValue value;
    size_t size = type == VMTYPE_NONE ? 0 : VM_StackSlotSize(static_cast<int>(type));
    if (!VM_StackHas(sp, frame, size)) return sp;
    // A typed result becomes the 16-byte value every caller expects.
    value = ReturnedValue(type, sp);
    sp += size;
    if (frame->callDepth <= 0) {
        sp -= 16;
        VM_Store(sp, &value, sizeof value);
        frame->position = frame->codeLength;
        // Low bit 1: the frame's stack ends in a ret's value.
        frame->endPosition = frame->instructionPosition | 1;
        return sp;
    }
    return ReturnToCaller(frame, value);
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    if (frame->callDepth > 0) return VM_PopFrame(sp, frame);
    frame->position = frame->codeLength;
    frame->endPosition = frame->instructionPosition & ~3;
    return sp;
}

namespace {

void CountBranch() {
    if ((++g_VMState.branchCounter & kBranchPumpMask) == 0 && g_hooks.pumpMessages != nullptr) g_hooks.pumpMessages();
}

void Jump(uint32_t w, VMCallFrame* frame) {
    frame->position = frame->instructionPosition + 4 * VM_WordBranchOffset(w);
}

}  // namespace

uint8_t* DoBranch(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    CountBranch();
    Jump(w, frame);
    return sp;
}

uint8_t* DoBranchTrue(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    CountBranch();
    if (!VM_StackHas(sp, frame, 4)) return sp;
    if (VM_Load<int32_t>(sp) != 0) Jump(w, frame);
    return sp + 4;
}

uint8_t* DoBranchFalse(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    CountBranch();
    if (!VM_StackHas(sp, frame, 4)) return sp;
    if (VM_Load<int32_t>(sp) == 0) Jump(w, frame);
    return sp + 4;
}

// ---- Pushes and stack operations ----

uint8_t* DoPushImmediate(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    int32_t value = VM_WordLow16(w);
    sp -= 4;
    VM_Store(sp, &value, 4);
    return VM_GrowStack(sp, frame);
}

uint8_t* DoPush(uint32_t w, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame) {
    switch (VM_WordTypeA(w)) {
        case VMTYPE_DOUBLE:
        case VMTYPE_LONG:
            sp -= 8;
            std::memcpy(sp, operand, 8);
            break;
        case VMTYPE_FLOAT:
        case VMTYPE_INT:
        case VMTYPE_BOOL:
            sp -= 4;
            std::memcpy(sp, operand, 4);
            break;
        case VMTYPE_VARIABLE:
            return VM_PushVariable(w, sp, operand, frame);
        case VMTYPE_STRING:
        case VMTYPE_DEBUGSTRING: {
            auto index = VM_Load<int32_t>(operand);
            bool found = false;
            const char* text = nullptr;
            if (VM_WordTypeA(w) == VMTYPE_STRING) {
                text = VM_String(index, &found);
            } else if (g_hooks.debugString != nullptr) {
                text = g_hooks.debugString(index);
                found = text != nullptr;
            }
            if (!found) {
                VM_FrameErrorEnd(frame, "string %d is outside the string table", index);
                return sp;
            }
            uint32_t handle = 0;
            if (VM_WordTypeA(w) == VMTYPE_STRING) {
                handle = VM_PushStringConstant(index);
            } else if (text != nullptr) {
                handle = VM_StringHandleNew(RValueString_New(text));
            }
            sp -= 4;
            VM_Store(sp, &handle, 4);
            break;
        }
        case VMTYPE_NONE: {
            int32_t value = VM_WordLow16(w);
            sp -= 4;
            VM_Store(sp, &value, 4);
            break;
        }
        default:
            return sp;
    }
    return VM_GrowStack(sp, frame);
}

uint8_t* DoDup(uint32_t w, uint8_t* sp, const uint8_t*, VMCallFrame* frame) {
    uint32_t type = (w >> 16) & 0xffu;
    size_t slot = type < 16 ? static_cast<size_t>(VM_StackSlotSize(static_cast<int>(type))) : 0;
    if ((w & 0xff00u) == 0) {
        size_t bytes = ((w & 0xffu) + 1) * slot;
        if (bytes == 0 || !VM_StackHas(sp, frame, bytes) || !VM_EnsureRoom(sp, frame, bytes)) return sp;
        uint8_t* copy = sp - bytes;
        std::memcpy(copy, sp, bytes);
        for (size_t at = 0; at < bytes; at += slot) {
            if (type == VMTYPE_STRING) {
                uint32_t handle = VM_Load<uint32_t>(sp + at);
                RValueString* record = VM_StringHandleGet(handle);
                if (record != nullptr) ++record->m_refCount;
                uint32_t copied = VM_StringHandleNew(record);
                VM_Store(copy + at, &copied, 4);
            } else if (type == VMTYPE_VARIABLE) {
                RValue source = VM_Load<RValue>(sp + at);
                RValue value;
                RValue_CopyNew(&value, &source);
                VM_Store(copy + at, &value, sizeof value);
                // Reading through a holder may make it an array's owner.
                VM_Store(sp + at, &source, sizeof source);
            }
        }
        return VM_GrowStack(copy, frame);
    }
    if (type != VMTYPE_VARIABLE) {
        VM_Error("Argument type %d currently unhandled by DoDup swap mode", static_cast<int>(type));
        return sp;
    }
    size_t moved = 16 * ((w >> 4) & 15u);
    size_t under = 16 * (w & 15u);
    if (!VM_StackHas(sp, frame, moved + under)) return sp;
    std::rotate(sp, sp + moved, sp + moved + under);
    return sp;
}

uint8_t* DoPopNull(uint32_t w, uint8_t* sp, const uint8_t* operand, VMCallFrame* frame) {
    if (VM_WordTopByte(w) == 0xffu) {
        uint32_t low = w & 0xffffu;
        if (low == VM_INDEX_CHECK_LOW) {
            if (!VM_StackHas(sp, frame, 4)) return sp;
            auto index = VM_Load<int32_t>(sp);
            if (index < 0) {
                VM_FrameErrorEnd(frame, "Array index must be +'ve");
            } else if (index >= VM_ARRAY_INDEX_LIMIT) {
                VM_FrameErrorEnd(frame, "Array index must be < %d", VM_ARRAY_INDEX_LIMIT);
            }
            return sp;
        }
        if (low != 0) return sp;
        // A break: wait while the debugger holds the game, then run the
        // instruction the breakpoint covers.
        if (g_hooks.profilerSuspend != nullptr) g_hooks.profilerSuspend();
        frame->position -= 4;
        if (g_hooks.disarmBreakpoints != nullptr) {
            g_hooks.disarmBreakpoints();
            VM_CodeChanged();
        } else {
            VM_DisarmBreakpoints();
        }
        if (g_hooks.debuggerAttached != nullptr && g_hooks.debuggerAttached() &&
            g_hooks.debugWaitWhilePaused != nullptr)
            g_hooks.debugWaitWhilePaused();
        int32_t position = frame->position;
        uint32_t real = position + 4 <= frame->codeLength ? VM_ReadWord(frame->code + position) : 0;
        int32_t next = position + VM_InstructionLength(real);
        if (next > frame->codeLength || VM_LacksOperand(real)) {
            VM_FrameErrorEnd(frame, PastEndOrNoOperand(next > frame->codeLength), position);
        } else if (VM_WordTopByte(real) == 0xffu && (real & 0xffffu) == 0) {
            // Still a break word: nothing restored it, so step over it.
            frame->position = position + 4;
        } else {
            frame->position = next;
            sp = VM_HandlerTable[VM_WordOpcode(real)](real, sp, frame->code + position + 4, frame);
        }
        if (g_hooks.armBreakpoints != nullptr) {
            g_hooks.armBreakpoints();
            VM_CodeChanged();
        } else {
            VM_ArmBreakpoints();
        }
        return sp;
    }
    (void)operand;
    uint32_t type = VM_WordTypeA(w);
    size_t size = VM_StackSlotSize(static_cast<int>(type));
    if (size == 0) return sp;
    if (!VM_StackHas(sp, frame, size)) return sp;
    if (type == VMTYPE_STRING) {
        VM_StringHandleRelease(VM_Load<uint32_t>(sp));
    } else if (type == VMTYPE_VARIABLE) {
        RValue value = VM_Load<RValue>(sp);
        if (value.Kind() == VALUE_UNSET && g_VMState.objectRuntime != 0) {
            VM_ThrowOrFail(frame, true, "DoPopNull : Could not find variable");
            return sp + 16;
        }
        RValue_Release(&value);
    }
    return sp + size;
}

// ---- Object runtime services ----

void VM_SetObjectRuntimeHooks(const VMObjectRuntimeHooks& hooks) {
    g_objectHooks = hooks;
}

void VM_ThrowOrFail(VMCallFrame* frame, bool reference, const char* text) {
    if (reference && g_objectHooks.throwReferenceError != nullptr) {
        g_objectHooks.throwReferenceError(text);
    } else if (!reference && g_objectHooks.throwTypeError != nullptr) {
        g_objectHooks.throwTypeError(text);
    } else {
        VM_FrameErrorEnd(frame, "%s", text);
    }
}

bool VM_ValueToObject(RValue* value, QVObjectBase** object, bool* temporary) {
    *object = nullptr;
    *temporary = false;
    if (g_objectHooks.toObject == nullptr) return false;
    return g_objectHooks.toObject(value, object, temporary);
}

const VMObjectRuntimeHooks& VM_GetObjectRuntimeHooks() {
    return g_objectHooks;
}
