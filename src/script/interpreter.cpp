#include "script/interpreter.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "script/builtin_registry.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/object/js_internal.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/script.h"
#include "script/value_getters.h"
#include "script/variable.h"
#include "script/variable_list.h"
#include "script/vm_debug.h"
#include "script/vm_error.h"
#include "script/vm_list.h"
#include "script/vm_operators.h"
#include "script/vm_variables.h"
#include "script/vm_with.h"

#if defined(__GNUC__)
#define VM_INLINE __attribute__((always_inline)) inline
#define VM_NOINLINE __attribute__((noinline))
#else
#define VM_INLINE inline
#define VM_NOINLINE
#endif

VMState g_VMState = {};

// The error of an instruction that unchecked code cuts short: by the end of
// the code, or by a word without the operand its handler reads.
#define PastEndOrNoOperand(pastEnd) \
    ((pastEnd) ? "instruction at 0x%08x runs past the end of the code" : "instruction at 0x%08x lacks its operand")

const VMHandler VM_HandlerTable[VMOP_COUNT] = {
#define VM_SLOT(slot, Name, Handler) Handler,
#include "script/opcodes.def"
};

namespace {

VMHooks g_hooks;
VMObjectRuntimeHooks g_objectHooks;
VMDispatch g_dispatch = VM_DISPATCH_GOTO;

const char* const* g_strings = nullptr;
int g_stringCount = 0;
std::vector<RValueString*> g_stringRecords;

struct StringHandle {
    RValueString* record;
    uint32_t nextFree;  // handle of the next free entry, 0 at the end
};
std::vector<StringHandle> g_handles;
uint32_t g_freeHandle = 0;
int g_liveHandles = 0;

constexpr int kWithListCapacity = 32;
constexpr int kBranchPumpMask = 4095;
constexpr uint32_t kDebugCheckInstructions = 20000;
constexpr int64_t kDebugTickMicros = 500000;
constexpr int kProfilerBuiltins = 0;
constexpr int kProfilerCode = 1;
constexpr uint32_t kCalleeFlags = RVFLAG_ENUMERABLE | RVFLAG_WRITABLE;
// Slot 0 of a call's locals holding the element store alone
// (VM_NewArgumentElements), which nothing but that call reaches: freed with
// the locals. No code that can tell the flags apart reads such a slot.
constexpr uint32_t kOwnedArgumentsFlags = VM_ARGUMENT_ELEMENTS_FLAGS;

bool ProfilerOn() {
    return g_hooks.profilerOn != nullptr && g_hooks.profilerOn();
}

void ReleaseValueAt(uint8_t* at) {
    RValue value = VM_Load<RValue>(at);
    RValue_Release(&value);
    VM_Store(at, &value, sizeof value);
}

void SetReal(RValue* value, double d) {
    RValue_InitReal(value, d);
}

// Runaway recursion reached a cap: the code's name in a box captioned
// "Stack overflow...", then the frame (when one runs) ends the way it ends
// at the end of its code, unwinding its script calls. Not a runtime error:
// the game goes on.
void StackOverflow(VMCallFrame* frame, const char* codeName) {
    ScriptHost()->Dialog_ShowCaptionedMessage(codeName != nullptr ? codeName : "", "Stack overflow...");
    VM_EndFrame(frame);
}

void FreeArgumentElements(QVObjectBase* store) {
    if (store != nullptr) QVObjectBase_Free(store);
}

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

void FreeCallLocals(QVObjectBase* locals) {
    FreeOwnedArguments(locals);
    QVObjectBase_Free(locals);
}

// Call records are 8-aligned: they sit below arguments that are aligned
// before a call, and their size is a multiple of 8.
VMCallRecord* RecordAt(uint8_t* at) {
    return std::launder(reinterpret_cast<VMCallRecord*>(at));
}

// Drops every handle left behind by frames that ended in the middle of an
// expression; called when no frame runs any more.
void ReleaseLeftoverHandles() {
    if (g_liveHandles == 0) return;
    for (StringHandle& handle : g_handles)
        RValueString_Drop(handle.record);
    g_handles.clear();
    g_freeHandle = 0;
    g_liveHandles = 0;
}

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

// The catch's value on the stack holds its own reference: the program
// releases it, and the exception state keeps its copy for a finally's
// rethrow until the next throw or reset releases that.
void StoreCaughtValue(uint8_t* sp) {
    RValue caught;
    RValue_CopyNew(&caught, &g_VMState.exceptionValue);
    VM_Store(sp, &caught, sizeof caught);
}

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

// Switches the frame to the caller of its innermost script call, handing the
// caller the value as the call's result.
VM_INLINE uint8_t* ReturnToCaller(VMCallFrame* frame, const RValue& result) {
    uint8_t* r = frame->callRecord;
    const VMCallRecord& record = *RecordAt(r);
    --frame->callDepth;
    if (record.profiled != 0 && g_hooks.profilerEnd != nullptr) g_hooks.profilerEnd();

    if (!frame->localsSupplied && frame->locals != nullptr) FreeCallLocals(frame->locals);
    if (record.tryHandlers != nullptr && g_objectHooks.freeTryHandlers != nullptr)
        g_objectHooks.freeTryHandlers(record.tryHandlers);
    frame->self = record.self;
    frame->other = record.other;
    frame->position = record.position;
    CCode* caller = record.codeRecord;
    frame->codeRecord = caller;
    if (caller != nullptr) {
        VMBuffer* bytecode = caller->m_pVM;
        frame->bytecode = bytecode;
        frame->code = bytecode != nullptr ? bytecode->m_pBuffer : nullptr;
        frame->codeLength = bytecode != nullptr ? bytecode->m_size : 0;
        frame->lineTable = caller->m_pLineTable;
        frame->sourceText = caller->m_pText;
        frame->codeName = caller->m_pName;
    } else {
        frame->bytecode = nullptr;
        frame->code = nullptr;
        frame->codeLength = 0;
        frame->lineTable = nullptr;
        frame->sourceText = nullptr;
        frame->codeName = nullptr;
    }
    frame->localsSupplied = record.localsSupplied != 0;
    frame->locals = record.locals;
    frame->localsCount = record.localsCount;
    uint8_t* stackEnd = frame->stack + frame->stackSize;
    frame->callRecord = record.callRecordFromEnd < 0 ? nullptr : stackEnd - record.callRecordFromEnd;
    frame->stackLimit = frame->callRecord != nullptr ? frame->callRecord : frame->stackStart;

    uint8_t* args = r + sizeof(VMCallRecord);
    // The arguments' slots are about to be popped: only what they hold is let go.
    uint8_t* argsEnd = args + 16 * static_cast<size_t>(record.calleeArgCount);
    for (uint8_t* at = args; at < argsEnd; at += 16) {
        uint32_t kind = VM_Load<uint32_t>(at + 12) & KIND_MASK;
        if (kind - VALUE_STRING > VALUE_PTR - VALUE_STRING) continue;
        RValue value = VM_Load<RValue>(at);
        RValue_Free(&value);
    }
    VM_Args = record.argsFromEnd < 0 ? nullptr : reinterpret_cast<RValue*>(stackEnd - record.argsFromEnd);
    VM_ArgCount = record.argCount;

    uint8_t* sp = argsEnd + record.argShift - 16;
    VM_Store(sp, &result, sizeof result);
    return sp;
}

// A counted reference to the record of string-table entry index as a ".s"
// handle; 0 when the entry has no text or lies outside the table. Strings
// never change in place, so one record per entry serves every push.
uint32_t VM_PushStringConstant(int32_t index);
// The same record as a counted reference without a handle; null as above.
RValueString* VM_StringConstantRecord(int32_t index);

// ---- Fast paths ----
//
// The loops run the common forms of the hot instructions inline: constants,
// reads and writes of plain values in self's or the locals' slots and in
// their arrays, number arithmetic and comparisons, conversions, branches,
// dup and popz, and the moves of string references. A fast path does
// exactly what the instruction's handler does for that case, or declines
// (false) and the handler runs. Plain values are those whose copy is a copy
// of their bytes: reals, int64s and booleans whose kind word has no marks.
//
// Two idioms that compilers emit for every loop run as one step when they
// meet these conditions, with the same effect as their instructions one by
// one: a value compared with a constant and branched on ("push.v; push.i K;
// set.i.v; bf"), and a value changed by a constant and stored ("push.v;
// push.e K; add.i.v; pop.v.v").

bool g_fastPaths = true;

constexpr uint32_t kPlainKinds = (1u << VALUE_REAL) | (1u << VALUE_INT64) | (1u << VALUE_BOOL);

VM_INLINE bool IsPlain(uint32_t kindWord) {
    return kindWord < 32 && ((1u << kindWord) & kPlainKinds) != 0;
}

// Kinds whose release does nothing: everything but strings, arrays, pointers.
VM_INLINE bool HoldsNothing(uint32_t kindWord) {
    uint32_t kind = kindWord & KIND_MASK;
    return kind == VALUE_REAL || kind > VALUE_PTR;
}

struct Cursor {
    const uint8_t* code;
    int32_t length;
    int32_t pos;   // the instruction being run
    int32_t next;  // where the loop goes on
};

VM_INLINE uint32_t Peek(const Cursor& c, int32_t at, int32_t bytes) {
    return at >= 0 && at + bytes <= c.length ? VM_ReadWord(c.code + at) : 0;
}

VM_INLINE bool Has(const uint8_t* sp, const VMCallFrame* frame, size_t bytes) {
    return static_cast<size_t>(frame->stackLimit - sp) >= bytes && sp <= frame->stackLimit;
}

VM_INLINE uint8_t* AfterPush(uint8_t* sp, VMCallFrame* frame) {
    if (sp - frame->stack < VM_STACK_MARGIN) return VM_GrowStack(sp, frame);
    return sp;
}

// The slot of a user variable that a reference names in self or in the
// locals, when the reference carries its scope and the slot exists; indexed
// says whether the reference has an array index.
VM_INLINE RValue* DirectSlot(uint32_t w, uint32_t ref, VMCallFrame* frame, bool* indexed) {
    if ((ref & (VMREF_SCOPE_IN_WORD | VMREF_INSTANCE_SCOPE)) != VMREF_SCOPE_IN_WORD) return nullptr;
    int32_t scope = VM_WordLow16(w);
    QVObjectBase* object = nullptr;
    if (scope == VM_SCOPE_LOCAL) {
        object = frame->locals;
    } else if (scope == VM_SCOPE_SELF && frame->self != nullptr) {
        object = Instance_Object(frame->self);
    }
    if (object == nullptr || object->m_slots == nullptr) return nullptr;
    uint32_t n = (ref & VMREF_ID_MASK) - static_cast<uint32_t>(VM_VARIABLE_USER_BASE);
    if (n >= static_cast<uint32_t>(object->m_slotCount)) return nullptr;
    *indexed = (ref & VMREF_NO_INDEX) == 0;
    return &object->m_slots[n];
}

// The element of the running call's arguments object that an argument-scope
// reference of its own level names, when it exists (the reads of the
// arguments of a function called through its value).
VM_INLINE RValue* DirectArgument(uint32_t w, uint32_t ref, VMCallFrame* frame) {
    if ((ref & (VMREF_SCOPE_IN_WORD | VMREF_INSTANCE_SCOPE | VMREF_NO_INDEX)) !=
            (VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX) ||
        VM_WordLow16(w) != VM_SCOPE_ARGUMENT || ((ref >> 8) & 0xffu) != 0)
        return nullptr;
    QVObjectBase* locals = frame->locals;
    if (locals == nullptr || locals->m_slotCount < 1) return nullptr;
    const RValue& arguments = locals->m_slots[0];
    if (arguments.kind != VALUE_OBJECT || arguments.pObj == nullptr) return nullptr;
    const RValue& store = arguments.flags == VM_ARGUMENT_ELEMENTS_FLAGS ? arguments : arguments.pObj->m_slots[1];
    if (arguments.flags != VM_ARGUMENT_ELEMENTS_FLAGS && arguments.pObj->m_slotCount < 2) return nullptr;
    const uint32_t n = ref & 0xffu;
    if (store.kind != VALUE_OBJECT || store.pObj == nullptr || n >= static_cast<uint32_t>(store.pObj->m_slotCount))
        return nullptr;
    return &store.pObj->m_slots[n];
}

// The own cell of a property reference (scope -9, no index) on the plain
// object held by the value at `at`: its slot when the slot is set and no
// named entry of the name stands beside it (a read and the write's check
// would find that entry first), else its named entry when that holds a
// number, a bool or a string (what every own-property routine answers with
// as it is). Null sends the instruction its whole way (prototypes,
// accessors, conversions of other values).
VM_INLINE RValue* OwnPropertySlot(uint32_t w, uint32_t ref, const uint8_t* at, VMCallFrame* frame) {
    if ((ref & (VMREF_SCOPE_IN_WORD | VMREF_INSTANCE_SCOPE | VMREF_NO_INDEX)) !=
            (VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX) ||
        VM_WordLow16(w) != VM_SCOPE_PROPERTY)
        return nullptr;
    const RValue holder = VM_Load<RValue>(at);
    if (holder.kind != VALUE_OBJECT || holder.pObj == nullptr) return nullptr;
    QVObjectBase* object = holder.pObj;
    if (object->m_objectKind != QVOBJECT_PLAIN || object->m_slots == nullptr) return nullptr;
    const int32_t id = static_cast<int32_t>(ref & VMREF_ID_MASK);
    const uint32_t n = static_cast<uint32_t>(id) - static_cast<uint32_t>(VM_VARIABLE_USER_BASE);
    RValue* slot = n < static_cast<uint32_t>(object->m_slotCount) ? &object->m_slots[n] : nullptr;
    if (slot != nullptr && slot->kind == VALUE_UNSET) slot = nullptr;
    CVariableListNode* node = nullptr;
    if (object->m_pVariables != nullptr && object->m_pVariables->Count() > 0) {
        const char* name = Variable_GetName(frame->codeName, VM_SCOPE_SELF, id);
        if (name == nullptr) return nullptr;
        node = object->m_pVariables->Find(name);
    }
    if (node == nullptr) return slot;
    if (slot != nullptr) return nullptr;
    const uint32_t kind = node->m_value.kind & KIND_MASK;
    return IsPlain(kind) || kind == VALUE_INT32 || kind == VALUE_STRING || kind == VALUE_OBJECT ? &node->m_value
                                                                                                : nullptr;
}

// The element [i][j] of an array that its holder owns, when it exists.
VM_INLINE RValue* OwnedElement(RValue* holder, int32_t index) {
    if (holder->kind != VALUE_ARRAY || (holder->flags & RVFLAG_ARRAY_OWNER) == 0 || holder->pRefArray == nullptr ||
        index < 0)
        return nullptr;
    RValueArray* array = holder->pRefArray;
    // Most arrays have one row: no division for its elements.
    int32_t i = index < ARRAY_ROW_WIDTH ? 0 : index / ARRAY_ROW_WIDTH;
    int32_t j = index < ARRAY_ROW_WIDTH ? index : index % ARRAY_ROW_WIDTH;
    if (i >= array->length || j >= array->pArray[i].length) return nullptr;
    return &array->pArray[i].pArray[j];
}

// Where a write of element `index` goes in an array its holder owns: the
// element when it exists (*fresh false); else the element made past the
// array's end as the write's own growth makes it, every element before it a
// real 0.0 (*fresh true: it holds nothing to release). Null when the holder
// owns no array or the index is negative.
VM_INLINE RValue* ElementToWrite(RValue* holder, int32_t index, bool* fresh) {
    RValueArray* array = holder->pRefArray;
    if (holder->kind != VALUE_ARRAY || (holder->flags & RVFLAG_ARRAY_OWNER) == 0 || array == nullptr || index < 0)
        return nullptr;
    int32_t i = index < ARRAY_ROW_WIDTH ? 0 : index / ARRAY_ROW_WIDTH;
    int32_t j = index < ARRAY_ROW_WIDTH ? index : index % ARRAY_ROW_WIDTH;
    if (i < array->length) {
        RValueArrayRow& row = array->pArray[i];
        if (j < row.length) {
            *fresh = false;
            return &row.pArray[j];
        }
        // A row filled in order grows inside the room its block has.
        if (j < row.capacity) {
            for (RValue* cleared = row.pArray + row.length; cleared < row.pArray + j; ++cleared)
                RValue_InitReal(cleared, 0.0);
            row.length = j + 1;
            *fresh = true;
            return &row.pArray[j];
        }
    }
    *fresh = true;
    return Array_ElementForWrite(holder, index);
}

VM_INLINE void PushValue(uint8_t*& sp, VMCallFrame* frame, RValue value) {
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    sp = AfterPush(sp, frame);
}

// A copy of a value that references nothing or a string (whose count rises).
VM_INLINE bool CopyPlainOrString(const RValue& source, RValue* copy) {
    if (IsPlain(source.kind)) {
        *copy = source;
        copy->flags &= ~RVFLAG_ARRAY_OWNER;
        return true;
    }
    if (source.kind != VALUE_STRING) return false;
    *copy = source;
    copy->flags &= ~RVFLAG_ARRAY_OWNER;
    if (copy->pRefString != nullptr) ++copy->pRefString->m_refCount;
    return true;
}

// A 32-bit constant pushed by push.e, push.i (with operand) or push.i (immediate).
VM_INLINE bool ConstantPush(const Cursor& c, int32_t at, int32_t* value, int32_t* after) {
    uint32_t w = Peek(c, at, 4);
    uint32_t head = w >> 16;
    if (head == 0xc00f || head == 0x840f || head == 0x8402) {
        *value = VM_WordLow16(w);
        *after = at + 4;
        return true;
    }
    if (head == 0xc002 && at + 8 <= c.length) {
        *value = VM_Load<int32_t>(c.code + at + 4);
        *after = at + 8;
        return true;
    }
    return false;
}

VM_INLINE bool Compare(uint32_t kind, double d) {
    const double e = 1e-10;
    switch (kind) {
        case VMCMP_LT:
            return d < -e;
        case VMCMP_LE:
            return d <= e;
        case VMCMP_EQ:
            return -e <= d && d <= e;
        case VMCMP_NE:
            return d < -e || d > e;
        case VMCMP_GE:
            return d >= -e;
        default:
            return d > e;
    }
}

VM_INLINE void CountBranchInline() {
    if ((++g_VMState.branchCounter & kBranchPumpMask) == 0 && g_hooks.pumpMessages != nullptr) g_hooks.pumpMessages();
}

// A constant K pushed over a plain real d, followed by "set.i.v" and an
// optional "bt"/"bf", or by "add.i.v"/"sub.i.v" and an optional "pop.v.v"
// into a slot; at is the position after the constant's push. The real is on
// the stack at sp (onStack), or about to be pushed. True when the sequence
// ran; the constant is never pushed then.
VM_INLINE bool FuseConstant(uint8_t*& sp, VMCallFrame* frame, Cursor& c, int32_t at, int32_t k, double d,
                            bool onStack) {
    uint32_t w1 = Peek(c, at, 4);
    uint32_t head = w1 >> 16;
    if (head == 0x1552 && (w1 & 0xf0ffu) == 0) {
        uint32_t kind = VM_WordCompareKind(w1);
        if (kind < VMCMP_LT || kind > VMCMP_GT) return false;
        int32_t result = Compare(kind, d - k) ? 1 : 0;
        uint32_t w2 = Peek(c, at + 4, 4);
        uint32_t top = w2 >> 24;
        if (top == 0xb7 || top == 0xb8) {
            CountBranchInline();
            if (onStack) sp += 16;
            bool jump = top == 0xb7 ? result != 0 : result == 0;
            c.next = jump ? at + 4 + 4 * VM_WordBranchOffset(w2) : at + 8;
            return true;
        }
        sp += onStack ? 12 : -4;
        VM_Store(sp, &result, 4);
        if (!onStack) sp = AfterPush(sp, frame);
        c.next = at + 4;
        return true;
    }
    if ((head == 0x0c52 || head == 0x0d52) && (w1 & 0xffffu) == 0) {
        RValue value;
        RValue_InitReal(&value, head == 0x0c52 ? d + k : d - k);
        uint32_t w2 = Peek(c, at + 4, 8);
        if ((w2 >> 16) == 0x4555) {
            bool indexed = false;
            RValue* slot = DirectSlot(w2, VM_Load<uint32_t>(c.code + at + 8), frame, &indexed);
            if (slot != nullptr && !indexed && HoldsNothing(slot->kind)) {
                *slot = value;
                if (onStack) sp += 16;
                c.next = at + 12;
                return true;
            }
        }
        if (onStack) {
            VM_Store(sp, &value, sizeof value);
        } else {
            PushValue(sp, frame, value);
        }
        c.next = at + 4;
        return true;
    }
    return false;
}

// The same after a constant pushed by the instruction at c.pos: the real it
// works on is the value on top of the stack.
VM_INLINE bool FuseConstantOnStack(uint8_t*& sp, VMCallFrame* frame, Cursor& c, int32_t k) {
    if (!Has(sp, frame, 16) || VM_Load<uint32_t>(sp + 12) != VALUE_REAL) return false;
    return FuseConstant(sp, frame, c, c.next, k, VM_Load<double>(sp), true);
}

// A number operand of slot type `type`: a double, an int, or a plain real value.
struct Number {
    double d;
    int32_t i;
    bool isInt;
    bool isValue;
};

VM_INLINE bool ReadNumber(uint32_t type, const uint8_t* at, Number* n) {
    switch (type) {
        case VMTYPE_DOUBLE:
            n->d = VM_Load<double>(at);
            n->isInt = false;
            n->isValue = false;
            return true;
        case VMTYPE_INT:
            n->i = VM_Load<int32_t>(at);
            n->d = n->i;
            n->isInt = true;
            n->isValue = false;
            return true;
        case VMTYPE_VARIABLE:
            if (VM_Load<uint32_t>(at + 12) != VALUE_REAL) return false;
            n->d = VM_Load<double>(at);
            n->isInt = false;
            n->isValue = true;
            return true;
        default:
            return false;
    }
}

// A builtin variable of self or other, read through its getter. Whatever the
// read gives is handled here, errors included (they end the frame).
VM_INLINE bool FastBuiltinRead(uint32_t w, uint32_t ref, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    constexpr uint32_t kBits = VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX | VMREF_INSTANCE_SCOPE;
    int32_t scope = VM_WordLow16(w);
    auto id = static_cast<int32_t>(ref & VMREF_ID_MASK);
    if ((ref & kBits) != (VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX) || id >= VM_VARIABLE_BUILTIN_LIMIT ||
        (scope != VM_SCOPE_SELF && scope != VM_SCOPE_OTHER))
        return false;
    frame->instructionPosition = c.pos;
    frame->position = c.next;
    RValue value;
    value.v64 = 0;
    value.flags = 0;
    value.kind = VALUE_UNSET;
    Variable_InstanceNotFound = false;
    ArrayIndexFailure.failed = 0;
    bool success = Variable_GetById(scope == VM_SCOPE_SELF ? frame->self : frame->other, id, ARRAY_INDEX_NONE, &value);
    int32_t k = 0;
    int32_t after = 0;
    if (success && value.kind == VALUE_REAL && ConstantPush(c, c.next, &k, &after) &&
        FuseConstant(sp, frame, c, after, k, value.val, false))
        return true;
    sp = VM_FinishVariableRead(sp, frame, scope, id, ARRAY_INDEX_NONE, &value, success);
    // An error ends the frame: the loop then stops.
    c.next = frame->position;
    return true;
}

template <int kSlot>
VM_INLINE bool Fast(uint32_t, uint8_t*&, VMCallFrame*, Cursor&) {
    return false;
}

template <>
VM_INLINE bool Fast<VMOP_Push>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    const uint8_t* operand = c.code + c.pos + 4;
    switch (VM_WordTypeA(w)) {
        case VMTYPE_DOUBLE:
        case VMTYPE_LONG:
            sp -= 8;
            std::memcpy(sp, operand, 8);
            break;
        case VMTYPE_FLOAT:
        case VMTYPE_BOOL:
            sp -= 4;
            std::memcpy(sp, operand, 4);
            break;
        case VMTYPE_INT:
            if (FuseConstantOnStack(sp, frame, c, VM_Load<int32_t>(operand))) return true;
            sp -= 4;
            std::memcpy(sp, operand, 4);
            break;
        case VMTYPE_NONE: {
            int32_t value = VM_WordLow16(w);
            if (FuseConstantOnStack(sp, frame, c, value)) return true;
            sp -= 4;
            VM_Store(sp, &value, 4);
            break;
        }
        case VMTYPE_VARIABLE: {
            if (!VM_WordHasOperand(w)) return false;
            uint32_t ref = VM_Load<uint32_t>(operand);
            if (const RValue* argument = DirectArgument(w, ref, frame)) {
                RValue copy;
                if (!CopyPlainOrString(*argument, &copy)) return false;
                PushValue(sp, frame, copy);
                return true;
            }
            if (Has(sp, frame, 16)) {
                if (const RValue* property = OwnPropertySlot(w, ref, sp, frame)) {
                    // The object's value on the stack gives way to the
                    // property's (objects hold no counted reference). An
                    // object there that is an accessor runs its getter.
                    RValue copy;
                    if ((property->kind & KIND_MASK) == VALUE_OBJECT) {
                        if (property->pObj != nullptr && property->pObj->m_objectKind == QVOBJECT_NATIVE) return false;
                        copy = *property;
                        copy.flags &= ~(RVFLAG_ARRAY_OWNER | RVFLAG_OWNS_POINTER);
                    } else if (!CopyPlainOrString(*property, &copy)) {
                        return false;
                    }
                    VM_Store(sp, &copy, sizeof copy);
                    return true;
                }
            }
            bool indexed = false;
            RValue* slot = DirectSlot(w, ref, frame, &indexed);
            if (slot == nullptr) return FastBuiltinRead(w, ref, sp, frame, c);
            if (indexed) {
                if (!Has(sp, frame, 4)) return false;
                slot = OwnedElement(slot, VM_Load<int32_t>(sp));
                RValue copy;
                if (slot == nullptr || !CopyPlainOrString(*slot, &copy)) return false;
                sp += 4;
                PushValue(sp, frame, copy);
                return true;
            }
            RValue copy;
            if (!CopyPlainOrString(*slot, &copy)) {
                // An object holds no counted reference: it is copied as the
                // handler's assignment copies it.
                if ((slot->kind & KIND_MASK) != VALUE_OBJECT) return false;
                copy = *slot;
                copy.flags &= ~(RVFLAG_ARRAY_OWNER | RVFLAG_OWNS_POINTER);
            }
            // The value may begin one of the two idioms.
            int32_t k = 0;
            int32_t after = 0;
            if (copy.kind == VALUE_REAL && ConstantPush(c, c.next, &k, &after) &&
                FuseConstant(sp, frame, c, after, k, copy.val, false))
                return true;
            PushValue(sp, frame, copy);
            return true;
        }
        case VMTYPE_STRING: {
            uint32_t handle = VM_PushStringConstant(VM_Load<int32_t>(operand));
            if (handle == 0) return false;
            sp -= 4;
            VM_Store(sp, &handle, 4);
            break;
        }
        default:
            return false;
    }
    sp = AfterPush(sp, frame);
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_PushLocal>(uint32_t, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    QVObjectBase* locals = frame->locals;
    if (locals == nullptr || locals->m_slots == nullptr) return false;
    uint32_t ref = VM_Load<uint32_t>(c.code + c.pos + 4);
    uint32_t n = (ref & VMREF_ID_MASK) - static_cast<uint32_t>(VM_VARIABLE_USER_BASE);
    RValue copy;
    if (n >= static_cast<uint32_t>(locals->m_slotCount) || !CopyPlainOrString(locals->m_slots[n], &copy)) return false;
    PushValue(sp, frame, copy);
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_PushImmediate>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    int32_t value = VM_WordLow16(w);
    if (FuseConstantOnStack(sp, frame, c, value)) return true;
    sp -= 4;
    VM_Store(sp, &value, 4);
    sp = AfterPush(sp, frame);
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_Pop>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    if (VM_WordTypeA(w) != VMTYPE_VARIABLE || !VM_WordHasOperand(w)) return false;
    // A property of a plain object written where it lies: an own data slot
    // that may be written (so the write's checks pass), old and new values
    // holding nothing but maybe a string; the slot keeps its flags.
    if (VM_WordTypeB(w) == VMTYPE_VARIABLE && Has(sp, frame, 32)) {
        if (RValue* property = OwnPropertySlot(w, VM_Load<uint32_t>(c.code + c.pos + 4), sp, frame)) {
            RValue value = VM_Load<RValue>(sp + 16);
            // An object there may be an accessor, whose setter runs instead.
            const uint32_t old = property->kind & KIND_MASK;
            const bool oldPlain = IsPlain(old) || old == VALUE_UNDEFINED || old == VALUE_INT32 || old == VALUE_NULL ||
                                  old == VALUE_STRING;
            if ((property->flags & RVFLAG_WRITABLE) == 0 || (!IsPlain(value.kind) && value.kind != VALUE_STRING) ||
                !oldPlain)
                return false;
            if (old == VALUE_STRING) RValueString_Drop(property->pRefString);
            value.flags = property->flags;
            *property = value;
            sp += 32;
            return true;
        }
    }
    bool indexed = false;
    RValue* slot = DirectSlot(w, VM_Load<uint32_t>(c.code + c.pos + 4), frame, &indexed);
    if (slot == nullptr) return false;
    uint8_t* at = sp;
    if (indexed) {
        if (!Has(sp, frame, 4)) return false;
        slot = OwnedElement(slot, VM_Load<int32_t>(sp));
        if (slot == nullptr) return false;
        at += 4;
    }
    RValue value;
    size_t size = 0;
    switch (VM_WordTypeB(w)) {
        case VMTYPE_VARIABLE:
            if (!Has(at, frame, 16)) return false;
            value = VM_Load<RValue>(at);
            // A string moves its reference from the stack into the slot.
            if (!IsPlain(value.kind) && value.kind != VALUE_STRING) return false;
            value.flags &= ~RVFLAG_ARRAY_OWNER;
            size = 16;
            break;
        case VMTYPE_DOUBLE:
            if (!Has(at, frame, 8)) return false;
            RValue_InitReal(&value, VM_Load<double>(at));
            size = 8;
            break;
        case VMTYPE_INT:
            if (!Has(at, frame, 4)) return false;
            RValue_InitReal(&value, VM_Load<int32_t>(at));
            size = 4;
            break;
        default:
            return false;
    }
    // The old value may hold nothing but a string to let go of.
    if (slot->kind == VALUE_STRING) {
        RValueString_Drop(slot->pRefString);
    } else if (!HoldsNothing(slot->kind)) {
        return false;
    }
    *slot = value;
    sp = at + size;
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_Dup>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    uint32_t type = (w >> 16) & 0xffu;
    if ((w & 0xff00u) != 0 || type > VMTYPE_BOOL) return false;
    size_t bytes = ((w & 0xffu) + 1) * VM_StackSlotSizeTable[type];
    if (!Has(sp, frame, bytes) || static_cast<size_t>(sp - frame->stack) < bytes + VM_STACK_MARGIN) return false;
    std::memcpy(sp - bytes, sp, bytes);
    sp -= bytes;
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_Conv>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    if ((w & 0x0300u) != 0) return false;
    uint32_t from = VM_WordTypeA(w);
    uint32_t to = VM_WordTypeB(w);
    size_t size = VM_StackSlotSizeTable[from];
    if (size == 0 || !Has(sp, frame, size)) return false;
    if (from == VMTYPE_STRING && to == VMTYPE_VARIABLE) {
        uint32_t handle = VM_Load<uint32_t>(sp);
        if (handle != 0 && !VM_StringHandleValid(handle)) return false;
        RValue value;
        value.v64 = 0;
        value.flags = 0;
        value.kind = VALUE_STRING;
        value.pRefString = VM_StringHandleTake(handle);
        sp = sp + 4 - 16;
        VM_Store(sp, &value, sizeof value);
        sp = AfterPush(sp, frame);
        return true;
    }
    double d;
    if (from == VMTYPE_INT) {
        d = VM_Load<int32_t>(sp);
    } else if (from == VMTYPE_DOUBLE) {
        d = VM_Load<double>(sp);
    } else if (from == VMTYPE_VARIABLE && VM_Load<uint32_t>(sp + 12) == VALUE_REAL) {
        d = VM_Load<double>(sp);
    } else {
        return false;
    }
    uint8_t* end = sp + size;
    switch (to) {
        case VMTYPE_VARIABLE: {
            if (from == VMTYPE_VARIABLE) return true;
            RValue value;
            RValue_InitReal(&value, d);
            sp = end - 16;
            VM_Store(sp, &value, sizeof value);
            sp = AfterPush(sp, frame);
            return true;
        }
        case VMTYPE_DOUBLE:
            if (from == VMTYPE_DOUBLE) return true;
            sp = end - 8;
            VM_Store(sp, &d, 8);
            return true;
        case VMTYPE_INT: {
            if (from == VMTYPE_INT) return true;
            if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
            auto i = static_cast<int32_t>(d);
            sp = end - 4;
            VM_Store(sp, &i, 4);
            return true;
        }
        case VMTYPE_BOOL: {
            int32_t b = from == VMTYPE_INT ? (VM_Load<int32_t>(sp) > 0) : (d > 0.5);
            sp = end - 4;
            VM_Store(sp, &b, 4);
            return true;
        }
        default:
            return false;
    }
}

// add, sub and mul of numbers: two ints wrap on 32 bits, anything with a
// real (or a real value) is real arithmetic, and a value operand makes the
// result a real value. add also joins two string values.
template <int kOp>
VM_INLINE bool FastArithmetic(uint32_t w, uint8_t*& sp, VMCallFrame* frame) {
    if ((w & 0x0f00u) != 0) return false;
    uint32_t typeA = VM_WordTypeA(w);
    uint32_t typeB = VM_WordTypeB(w);
    size_t rightSize = VM_StackSlotSizeTable[typeA];
    size_t leftSize = VM_StackSlotSizeTable[typeB];
    if (!Has(sp, frame, rightSize + leftSize)) return false;
    Number right;
    Number left;
    if (!ReadNumber(typeA, sp, &right) || !ReadNumber(typeB, sp + rightSize, &left)) {
        if (kOp != VMOP_Add || typeA != VMTYPE_VARIABLE || typeB != VMTYPE_VARIABLE) return false;
        RValue b = VM_Load<RValue>(sp);
        RValue a = VM_Load<RValue>(sp + 16);
        if (a.kind != VALUE_STRING || b.kind != VALUE_STRING) return false;
        RValue joined;
        joined.v64 = 0;
        joined.flags = 0;
        joined.kind = VALUE_STRING;
        joined.pRefString = VM_JoinStrings(a.pRefString, b.pRefString);
        RValueString_Drop(a.pRefString);
        RValueString_Drop(b.pRefString);
        sp += 16;
        VM_Store(sp, &joined, sizeof joined);
        return true;
    }
    uint8_t* end = sp + rightSize + leftSize;
    if (left.isInt && right.isInt) {
        auto a = static_cast<uint32_t>(left.i);
        auto b = static_cast<uint32_t>(right.i);
        uint32_t r = kOp == VMOP_Add ? a + b : kOp == VMOP_Sub ? a - b : a * b;
        sp = end - 4;
        VM_Store(sp, &r, 4);
        return true;
    }
    double r = kOp == VMOP_Add ? left.d + right.d : kOp == VMOP_Sub ? left.d - right.d : left.d * right.d;
    if (left.isValue || right.isValue) {
        RValue value;
        RValue_InitReal(&value, r);
        sp = end - 16;
        VM_Store(sp, &value, sizeof value);
    } else {
        sp = end - 8;
        VM_Store(sp, &r, 8);
    }
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_Add>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    return FastArithmetic<VMOP_Add>(w, sp, frame);
}
template <>
VM_INLINE bool Fast<VMOP_Sub>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    return FastArithmetic<VMOP_Sub>(w, sp, frame);
}
template <>
VM_INLINE bool Fast<VMOP_Mul>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    return FastArithmetic<VMOP_Mul>(w, sp, frame);
}

template <>
VM_INLINE bool Fast<VMOP_Set>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    uint32_t kind = VM_WordCompareKind(w);
    if (kind < VMCMP_LT || kind > VMCMP_GT) return false;
    uint32_t typeA = VM_WordTypeA(w);
    uint32_t typeB = VM_WordTypeB(w);
    size_t rightSize = VM_StackSlotSizeTable[typeA];
    size_t leftSize = VM_StackSlotSizeTable[typeB];
    Number right;
    Number left;
    if (!Has(sp, frame, rightSize + leftSize) || !ReadNumber(typeA, sp, &right) ||
        !ReadNumber(typeB, sp + rightSize, &left))
        return false;
    double d =
        left.isInt && right.isInt
            ? static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(left.i) - static_cast<uint32_t>(right.i)))
            : left.d - right.d;
    sp = sp + rightSize + leftSize - 4;
    int32_t b = Compare(kind, d) ? 1 : 0;
    VM_Store(sp, &b, 4);
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_Branch>(uint32_t w, uint8_t*&, VMCallFrame*, Cursor& c) {
    CountBranchInline();
    c.next = c.pos + 4 * VM_WordBranchOffset(w);
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_BranchTrue>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    if (!Has(sp, frame, 4)) return false;
    CountBranchInline();
    if (VM_Load<int32_t>(sp) != 0) c.next = c.pos + 4 * VM_WordBranchOffset(w);
    sp += 4;
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_BranchFalse>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor& c) {
    if (!Has(sp, frame, 4)) return false;
    CountBranchInline();
    if (VM_Load<int32_t>(sp) == 0) c.next = c.pos + 4 * VM_WordBranchOffset(w);
    sp += 4;
    return true;
}

template <>
VM_INLINE bool Fast<VMOP_PopNull>(uint32_t w, uint8_t*& sp, VMCallFrame* frame, Cursor&) {
    uint32_t type = VM_WordTypeA(w);
    if (type == VMTYPE_VARIABLE) {
        if (!Has(sp, frame, 16)) return false;
        uint32_t kind = VM_Load<uint32_t>(sp + 12);
        if (kind == VALUE_STRING) {
            RValueString_Drop(VM_Load<RValueString*>(sp));
        } else if (!IsPlain(kind)) {
            return false;
        }
        sp += 16;
        return true;
    }
    if (type > VMTYPE_BOOL || !Has(sp, frame, VM_StackSlotSizeTable[type])) return false;
    sp += VM_StackSlotSizeTable[type];
    return true;
}

// The two dispatch loops share the fetch, the fast paths and the slow path.
// Each runs instructions from the frame's position until the code ends, the
// frame ends or an exception leaves it. The position lives in a local while
// fast paths run; a handler sees it in the frame and may change it.
#define VM_FETCH()                                                                              \
    do {                                                                                        \
        if (static_cast<uint32_t>(c.pos) >= static_cast<uint32_t>(c.length)) {                  \
            frame->position = c.pos;                                                            \
            return sp;                                                                          \
        }                                                                                       \
        w = c.pos + 4 <= c.length ? VM_ReadWord(c.code + c.pos) : 0;                            \
        c.next = c.pos + 4 + (VM_WordHasOperand(w) ? VM_OperandSizeTable[VM_WordTypeA(w)] : 0); \
        if (c.next > c.length || VM_LacksOperand(w)) {                                          \
            frame->position = c.pos;                                                            \
            frame->instructionPosition = c.pos;                                                 \
            VM_FrameErrorEnd(frame, PastEndOrNoOperand(c.next > c.length), c.pos);              \
            return sp;                                                                          \
        }                                                                                       \
    } while (0)

#define VM_SLOW()                                                                 \
    do {                                                                          \
        frame->instructionPosition = c.pos;                                       \
        frame->position = c.next;                                                 \
        sp = VM_HandlerTable[VM_WordOpcode(w)](w, sp, c.code + c.pos + 4, frame); \
        if (frame->ending) return sp;                                             \
        if (g_VMState.exceptionInFlight != 0) {                                   \
            if (g_VMState.exceptionFrame != frame) return sp;                     \
            sp = ResumeAtHandler(frame, sp);                                      \
            if (frame->ending) return sp;                                         \
        }                                                                         \
        c.code = frame->code;                                                     \
        c.length = frame->codeLength;                                             \
        c.pos = frame->position;                                                  \
    } while (0)

uint8_t* RunInstructionsSwitch(VMCallFrame* frame, uint8_t* sp) {
    Cursor c{frame->code, frame->codeLength, frame->position, 0};
    uint32_t w = 0;
    const bool fast = g_fastPaths;
    for (;;) {
        VM_FETCH();
        bool done = false;
        if (fast) {
            switch (VM_WordOpcode(w)) {
#define VM_SLOT(slot, Name, Handler)        \
    case slot:                              \
        done = Fast<slot>(w, sp, frame, c); \
        break;
#include "script/opcodes.def"
                default:
                    break;
            }
        }
        if (done) {
            c.pos = c.next;
        } else {
            VM_SLOW();
        }
    }
}

#undef VM_FETCH
#undef VM_SLOW

void SetCalleeSlot(QVObjectBase* locals, QVObjectBase* callee);
uint8_t* CallBuiltin(int32_t index, int argc, uint8_t* sp, VMCallFrame* frame);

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
    if (g_VMState.objectRuntime != 0) SetCalleeSlot(VM_FrameLocals(frame), callee);

    ++frame->callDepth;
    if (record.profiled != 0 && g_hooks.profilerBegin != nullptr) g_hooks.profilerBegin(kProfilerCode, code->m_index);
    return r;
}

// ---- The translated form ----
//
// Each blob is translated once, when it first runs, into one record per word
// position: what the instruction starting there does, decoded, and for the
// idioms compilers emit for every loop and expression, what the whole idiom
// does. The records keep the raw word they were made from; a record whose
// word no longer matches the code (a breakpoint, code rewritten in place)
// runs the raw instruction instead, and so does every instruction without a
// translated form and every translated one whose values are not the plain
// ones its form handles. Translated forms do exactly what their instructions
// do one by one.

enum VMTKind : uint8_t {
    TK_RAW,             // the instruction, as the raw loop runs it
    TK_PUSH_INT,        // push.e / push.i: a 4-byte constant
    TK_PUSH_VALUE,      // push.v of a local, self variable or argument
    TK_PUSH_VALUE_INT,  // the same followed by conv.v.i
    TK_POP_SLOT,        // pop.v.v into a local or self variable
    TK_POP_ELEMENT,     // pop.v.v into an element of a local or self array
    TK_CMP_LT_BRANCH,   // push.v; constant; set.i.v; bt or bf, one kind per
                        // comparison, in VMCMP order
    TK_CMP_LE_BRANCH,
    TK_CMP_EQ_BRANCH,
    TK_CMP_NE_BRANCH,
    TK_CMP_GE_BRANCH,
    TK_CMP_GT_BRANCH,
    TK_ADDK,          // push.v; constant; add.i.v or sub.i.v
    TK_ADDK_STORE,    // the same followed by pop.v.v into a variable, and b
    TK_BRANCH,        // b
    TK_BRANCH_TRUE,   // bt
    TK_BRANCH_FALSE,  // bf
    TK_PUSH_STRING,   // push.s; conv.s.v: a constant string value
    TK_ADD_VV,        // add.v.v, sub.v.v, mul.v.v
    TK_SUB_VV,
    TK_MUL_VV,
    TK_POPZ_V,           // popz.v
    TK_SET_ELEMENT,      // push.v; push.v; conv.v.i; pop.v.v into an array element
    TK_CALL_SCRIPT,      // call.i of a script
    TK_CALL_BUILTIN,     // call.i of a builtin function
    TK_POPENV,           // popenv
    TK_RET_V,            // ret.v, alone or after a push.v or add.v.v
    TK_ARITH_STORE,      // push.v; push.v; add.v.v, sub.v.v or mul.v.v; pop.v.v
                         // into a variable
    TK_JOIN_STORE,       // push.v; push.s; conv.s.v; add.v.v; pop.v.v into a
                         // variable: a constant text appended
    TK_PUSH_ELEMENT,     // push.v of an element of an array variable, the
                         // index on the stack
    TK_PUSH_ELEMENT_AT,  // push.v; conv.v.i; push.v of an element: the
                         // index a variable
    TK_PUSH_INDEX2,      // push.v; conv.v.i; check; push 32000; mul.i.i;
                         // push.v; conv.v.i; check; add.i.i: the packed
                         // index of a two-index element
    TK_ARITH_ELEMENT,    // push.v; push.v; conv.v.i; push.v of an element;
                         // add.v.v, sub.v.v or mul.v.v; pop.v.v into a
                         // variable: a variable combined with an element
    TK_STEP_LT,          // a TK_ADDK_STORE of a variable in place whose
    TK_STEP_LE,          // jump back goes to the loop's test of it (cmp 2),
    TK_STEP_EQ,          // one kind per comparison of the test, in VMCMP
    TK_STEP_NE,          // order; anything but a real stepped and tested
    TK_STEP_GE,          // at once runs as TK_ADDK_STORE
    TK_STEP_GT,
    TK_FIELD_PUSH,        // push.v of a float field of self or other (x, y
                          // and the like: BuiltinFloatField); a the field's
                          // offset, b its flag's (kNoFlag none)
    TK_FIELD_ADDK,        // the same; constant; add.i.v or sub.i.v (flags 1)
    TK_FIELD_ADDK_STORE,  // the same followed by pop.v.v into the field
    TK_FIELD_CMP_BRANCH,  // push.v of the field; constant; set.i.v; bt or bf
    TK_COUNT,
};

// Where a translated read or write finds its value. Globals are read, and
// written only element by element: a whole global's store keeps the flags of
// the value it replaces, which the translated stores do not.
enum VMTSource : uint8_t { TS_LOCAL, TS_SELF, TS_OTHER, TS_ARGUMENT, TS_GLOBAL, TS_COUNT };

struct VMTOp {
    uint32_t word;  // the raw word the record was made from
    uint8_t kind;
    uint8_t src;     // source of the value read
    uint8_t dst;     // target of the value stored
    uint8_t flags;   // 1: bt (else bf) / sub (else add) / a builtin's
                     // result dropped by a popz.v; 2: TK_ADDK_STORE stores
                     // the variable it reads
    int32_t next;    // position after everything the record covers; for a
                     // compare-and-branch where it goes when the test fails
    int32_t target;  // branch target; for a compare-and-branch where it goes
                     // when the test holds; for TK_CALL_BUILTIN the popz.v
                     // that drops its result; for TK_ADDK_STORE with cmp 2
                     // where its test goes when it holds
    uint32_t a;      // slot or argument number read
    uint32_t b;      // slot number written, or string-table index
    int32_t k;       // the constant
    uint8_t cmp;     // comparison kind of set; for TK_ADDK_STORE 1 when a b
                     // follows, 2 when that b goes to a compare-and-branch
                     // of the variable stored
    uint8_t pop;     // TK_ADDK_STORE: the distance of its pop from its start;
                     // TK_ARITH_ELEMENT: the source of the array (its slot
                     // number in k)
    int16_t fails;   // TK_ADDK_STORE with cmp 2: where its test goes when it
                     // fails, from its start
};
static_assert(sizeof(VMTOp) == 32, "one translated record per word, 32 bytes");

}  // namespace

// What a script call found for its callee, valid while the code generation
// is the one it was found in: the script table, its code records and their
// translations change only with a new generation.
struct VMCallSite {
    CCode* callee;
    const VMTranslation* form;
    const VMTranslation* owner;  // the translation holding the call
    uint32_t generation;         // 0: not looked up yet
};

struct VMTranslation {
    const uint8_t* code;
    int32_t length;
    uint32_t generation;
    std::vector<VMTOp> ops;         // one per word position
    const VMTOp* first;             // ops.data()
    std::vector<VMCallSite> sites;  // one per script call, never resized
};

namespace {

uint32_t g_codeGeneration = 1;

// The builtin variables argument0 .. argument15 by id (-1 none), refreshed
// when builtin variables are registered.
constexpr int kArgumentVariables = 16;
int32_t g_argumentIds[kArgumentVariables];
int g_argumentIdsFor = -1;

int ArgumentNumber(int32_t id) {
    int count = BuiltinVariable_Count();
    if (count != g_argumentIdsFor) {
        for (int i = 0; i < kArgumentVariables; ++i) {
            std::string name = "argument" + std::to_string(i);
            g_argumentIds[i] = BuiltinVariable_Find(name.c_str());
        }
        g_argumentIdsFor = count;
    }
    for (int i = 0; i < kArgumentVariables; ++i) {
        if (g_argumentIds[i] >= 0 && g_argumentIds[i] == id) return i;
    }
    return -1;
}

// ret.v, and what a TK_RET_V record reads first (its flags): nothing, a
// variable, or the sum of the two values on top (add.v.v).
VM_INLINE bool IsReturnValue(uint32_t w) {
    return VM_WordTopByte(w) == 0x9cu && VM_WordTypeA(w) == VMTYPE_VARIABLE;
}
constexpr uint8_t kReturnRead = 1;
constexpr uint8_t kReturnSum = 2;
// A TK_ADDK record whose next record is a script call (its flags).
constexpr uint8_t kScriptCallFollows = 4;
// A float field without a flag byte (b of its records).
constexpr uint32_t kNoFlag = 0xffffffffu;

// A float field of an instance, and its store: the value narrowed to single
// precision as the field's setter narrows it, the flag byte set where it
// changes.
VM_INLINE float FieldValue(const uint8_t* instance, uint32_t offset) {
    float f;
    std::memcpy(&f, instance + offset, sizeof f);
    return f;
}

VM_INLINE void StoreField(uint8_t* instance, uint32_t offset, uint32_t flag, double d) {
    const float f = d > FLT_MAX ? INFINITY : d < -FLT_MAX ? -INFINITY : static_cast<float>(d);
    if (flag != kNoFlag && f != FieldValue(instance, offset)) {
        const bool changed = true;
        std::memcpy(instance + flag, &changed, sizeof changed);
    }
    std::memcpy(instance + offset, &f, sizeof f);
}

class Translator {
public:
    Translator(const uint8_t* code, int32_t length) : m_code(code), m_length(length) {}

    uint32_t Word(int32_t at) const { return at >= 0 && at + 4 <= m_length ? VM_ReadWord(m_code + at) : 0; }
    // The word at `at` with its operand word, when both lie inside the code.
    bool WordAndOperand(int32_t at, uint32_t* w, uint32_t* operand) const {
        if (at < 0 || at + 8 > m_length) return false;
        *w = VM_ReadWord(m_code + at);
        *operand = VM_ReadWord(m_code + at + 4);
        return true;
    }

    // push.v of a plain variable reference: a user variable of the locals,
    // self, other or the globals, or an argumentN builtin read through self
    // or other.
    bool ValueRead(int32_t at, uint8_t* src, uint32_t* n) const { return Read(at, false, src, n); }

    // push.v of an element of a user variable (the index on the stack).
    bool ElementRead(int32_t at, uint8_t* src, uint32_t* n) const {
        return Read(at, true, src, n) && *src != TS_ARGUMENT;
    }

    bool Read(int32_t at, bool indexed, uint8_t* src, uint32_t* n) const {
        uint32_t w = 0;
        uint32_t ref = 0;
        if (!WordAndOperand(at, &w, &ref) || VM_WordTopByte(w) != 0xc0u || VM_WordTypeA(w) != VMTYPE_VARIABLE)
            return false;
        return VariableRef(w, ref, indexed, true, src, n);
    }

    static bool VariableRef(uint32_t w, uint32_t ref, bool indexed, bool globals, uint8_t* src, uint32_t* n) {
        constexpr uint32_t kBits = VMREF_SCOPE_IN_WORD | VMREF_INSTANCE_SCOPE | VMREF_NO_INDEX;
        uint32_t want = VMREF_SCOPE_IN_WORD | (indexed ? 0u : VMREF_NO_INDEX);
        if ((ref & kBits) != want) return false;
        auto id = static_cast<int32_t>(ref & VMREF_ID_MASK);
        int32_t scope = VM_WordLow16(w);
        if (id >= VM_VARIABLE_USER_BASE) {
            *n = static_cast<uint32_t>(id - VM_VARIABLE_USER_BASE);
            switch (scope) {
                case VM_SCOPE_LOCAL:
                    *src = TS_LOCAL;
                    return true;
                case VM_SCOPE_SELF:
                    *src = TS_SELF;
                    return true;
                case VM_SCOPE_OTHER:
                    *src = TS_OTHER;
                    return true;
                case VM_SCOPE_GLOBAL:
                    *src = TS_GLOBAL;
                    return globals;
                default:
                    return false;
            }
        }
        if (indexed || id >= VM_VARIABLE_BUILTIN_LIMIT || (scope != VM_SCOPE_SELF && scope != VM_SCOPE_OTHER))
            return false;
        int k = ArgumentNumber(id);
        if (k < 0) return false;
        *src = TS_ARGUMENT;
        *n = static_cast<uint32_t>(k);
        return true;
    }

    // pop.v.v into a user variable of the locals, self or other, or into an
    // element of one of those or of a global.
    bool ValueStore(int32_t at, bool indexed, uint8_t* dst, uint32_t* n) const {
        uint32_t w = 0;
        uint32_t ref = 0;
        if (!WordAndOperand(at, &w, &ref) || (w >> 16) != 0x4555u) return false;
        return VariableRef(w, ref, indexed, indexed, dst, n) && *dst != TS_ARGUMENT;
    }

    // conv.v.i, which makes a value the integer of an index.
    bool IsIndexConversion(int32_t at) const {
        uint32_t w = Word(at);
        return (w >> 16) == 0x0725u && (w & 0xffffu) == 0;
    }

    // The array index check (break -1), which lets indices 0 to 31999 by.
    bool IsIndexCheck(int32_t at) const {
        uint32_t w = Word(at);
        return VM_WordTopByte(w) == 0xffu && (w & 0xffffu) == VM_INDEX_CHECK_LOW && VM_InstructionLength(w) == 4;
    }

    // The second half of a two-index element's index at `at`, after the
    // first index pushed and checked: "push 32000; mul.i.i; push.v; conv.v.i;
    // check; add.i.i". The second index's variable goes to src and n; the
    // result is the position after it, or 0.
    int32_t SecondIndex(int32_t at, uint8_t* src, uint32_t* n) const {
        int32_t k = 0;
        int32_t after = 0;
        if (!Constant(at, &k, &after) || k != ARRAY_ROW_WIDTH || Word(after) != 0x08220000u ||
            !ValueRead(after + 4, src, n) || !IsIndexConversion(after + 12) || !IsIndexCheck(after + 16) ||
            Word(after + 20) != 0x0c220000u)
            return 0;
        return after + 24;
    }

    // push.v of a builtin variable of self or other that is a float field:
    // its source and builtin id.
    bool FieldRead(int32_t at, uint8_t* src, int32_t* id) const {
        uint32_t w = 0;
        uint32_t ref = 0;
        return WordAndOperand(at, &w, &ref) && VM_WordTopByte(w) == 0xc0u && VM_WordTypeA(w) == VMTYPE_VARIABLE &&
               FieldRef(w, ref, src, id);
    }

    // pop.v.v into the float field id of src.
    bool FieldStore(int32_t at, uint8_t src, int32_t id) const {
        uint32_t w = 0;
        uint32_t ref = 0;
        uint8_t dst = 0;
        int32_t stored = 0;
        return WordAndOperand(at, &w, &ref) && (w >> 16) == 0x4555u && FieldRef(w, ref, &dst, &stored) && dst == src &&
               stored == id;
    }

    static bool FieldRef(uint32_t w, uint32_t ref, uint8_t* src, int32_t* id) {
        constexpr uint32_t kBits = VMREF_SCOPE_IN_WORD | VMREF_INSTANCE_SCOPE | VMREF_NO_INDEX;
        if ((ref & kBits) != (VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX)) return false;
        int32_t scope = VM_WordLow16(w);
        if (scope != VM_SCOPE_SELF && scope != VM_SCOPE_OTHER) return false;
        *id = static_cast<int32_t>(ref & VMREF_ID_MASK);
        const BuiltinVariable* entry = *id < VM_VARIABLE_BUILTIN_LIMIT ? BuiltinVariable_Entry(*id) : nullptr;
        if (entry == nullptr || entry->field.offset < 0 || !entry->canSet) return false;
        *src = scope == VM_SCOPE_SELF ? TS_SELF : TS_OTHER;
        return true;
    }

    // The records of a float field read at p and what follows it.
    void TranslateField(int32_t p, uint8_t src, int32_t id, VMTOp* op) const {
        const BuiltinFloatField& field = BuiltinVariable_Entry(id)->field;
        op->kind = TK_FIELD_PUSH;
        op->src = src;
        op->a = static_cast<uint32_t>(field.offset);
        op->b = field.changedFlag >= 0 ? static_cast<uint32_t>(field.changedFlag) : kNoFlag;
        op->next = p + 8;
        int32_t k = 0;
        int32_t after = 0;
        if (!Constant(p + 8, &k, &after)) return;
        uint32_t w1 = Word(after);
        uint32_t head = w1 >> 16;
        uint32_t cmp = VM_WordCompareKind(w1);
        if (head == 0x1552u && (w1 & 0xf0ffu) == 0 && cmp >= VMCMP_LT && cmp <= VMCMP_GT) {
            uint32_t w2 = Word(after + 4);
            int32_t branchTarget = after + 4 + 4 * VM_WordBranchOffset(w2);
            if ((VM_WordTopByte(w2) == 0xb7u || VM_WordTopByte(w2) == 0xb8u) && InCode(branchTarget)) {
                op->kind = TK_FIELD_CMP_BRANCH;
                op->k = k;
                op->cmp = static_cast<uint8_t>(cmp);
                op->flags = VM_WordTopByte(w2) == 0xb7u ? 1 : 0;
                op->target = op->flags != 0 ? branchTarget : after + 8;
                op->next = op->flags != 0 ? after + 8 : branchTarget;
            }
        } else if ((head == 0x0c52u || head == 0x0d52u) && (w1 & 0xffffu) == 0) {
            op->kind = TK_FIELD_ADDK;
            op->k = k;
            op->flags = head == 0x0d52u ? 1 : 0;
            op->next = after + 4;
            if (FieldStore(after + 4, src, id)) {
                op->kind = TK_FIELD_ADDK_STORE;
                op->next = after + 12;
            }
        }
    }

    // A position the translated loop may go to: a whole word inside the
    // code, or its end. Branches elsewhere run the raw way, which ends the
    // code there.
    bool InCode(int32_t at) const { return at >= 0 && at <= m_length && (at & 3) == 0; }

    // conv.s.v, which makes a pushed string a value.
    static bool IsTextValue(uint32_t w) { return (w >> 16) == 0x0756u && (w & 0x0300u) == 0; }

    bool Constant(int32_t at, int32_t* value, int32_t* after) const {
        Cursor c{m_code, m_length, at, 0};
        return ConstantPush(c, at, value, after);
    }

    void Translate(int32_t p, VMTOp* op) const {
        uint32_t w = Word(p);
        *op = {};
        op->word = w;
        op->kind = TK_RAW;
        op->next = p + VM_InstructionLength(w);
        if (op->next > m_length) return;
        uint8_t src = 0;
        uint32_t n = 0;
        int32_t k = 0;
        int32_t after = 0;
        // A variable returned as it is read: the return reads it itself.
        if (IsReturnValue(Word(p + 8)) && ValueRead(p, &src, &n)) {
            op->kind = TK_RET_V;
            op->flags = kReturnRead;
            op->src = src;
            op->a = n;
            op->target = p + 8;
            op->next = p + 12;
            return;
        }
        int32_t field = 0;
        if (FieldRead(p, &src, &field)) {
            TranslateField(p, src, field, op);
            return;
        }
        if (ValueRead(p, &src, &n)) {
            op->src = src;
            op->a = n;
            op->kind = TK_PUSH_VALUE;
            op->next = p + 8;
            if (Constant(p + 8, &k, &after)) {
                uint32_t w1 = Word(after);
                uint32_t head = w1 >> 16;
                uint32_t cmp = VM_WordCompareKind(w1);
                if (head == 0x1552u && (w1 & 0xf0ffu) == 0 && cmp >= VMCMP_LT && cmp <= VMCMP_GT) {
                    uint32_t w2 = Word(after + 4);
                    int32_t branchTarget = after + 4 + 4 * VM_WordBranchOffset(w2);
                    if ((VM_WordTopByte(w2) == 0xb7u || VM_WordTopByte(w2) == 0xb8u) && InCode(branchTarget)) {
                        op->kind = static_cast<uint8_t>(TK_CMP_LT_BRANCH + (cmp - VMCMP_LT));
                        op->k = k;
                        op->cmp = static_cast<uint8_t>(cmp);
                        op->flags = VM_WordTopByte(w2) == 0xb7u ? 1 : 0;
                        // bt goes to its target when the test holds, bf when it fails.
                        op->target = op->flags != 0 ? branchTarget : after + 8;
                        op->next = op->flags != 0 ? after + 8 : branchTarget;
                    }
                } else if ((head == 0x0c52u || head == 0x0d52u) && (w1 & 0xffffu) == 0) {
                    op->kind = TK_ADDK;
                    op->k = k;
                    op->flags = head == 0x0d52u ? 1 : 0;
                    op->next = after + 4;
                    uint8_t dst = 0;
                    uint32_t slot = 0;
                    if (ValueStore(after + 4, false, &dst, &slot)) {
                        op->kind = TK_ADDK_STORE;
                        op->dst = dst;
                        op->b = slot;
                        if (dst == src && slot == n) op->flags |= 2;
                        op->pop = static_cast<uint8_t>(after + 4 - p);
                        op->next = after + 12;
                        // A loop's step is followed by its jump back: taken
                        // in the same step.
                        uint32_t w3 = Word(after + 12);
                        if (VM_WordTopByte(w3) == 0xb6u && InCode(after + 12 + 4 * VM_WordBranchOffset(w3))) {
                            op->cmp = 1;
                            op->next = after + 12 + 4 * VM_WordBranchOffset(w3);
                        }
                    }
                }
            } else {
                uint32_t w1 = Word(p + 8);
                if (IsIndexConversion(p + 8)) {
                    op->kind = TK_PUSH_VALUE_INT;
                    op->next = p + 12;
                    uint8_t second = 0;
                    uint32_t slot = 0;
                    int32_t end = 0;
                    if (ElementRead(p + 12, &second, &slot)) {
                        // An element read whose index is the variable.
                        op->kind = TK_PUSH_ELEMENT_AT;
                        op->dst = second;
                        op->b = slot;
                        op->next = p + 20;
                    } else if (IsIndexCheck(p + 12) && (end = SecondIndex(p + 16, &second, &slot)) != 0) {
                        op->kind = TK_PUSH_INDEX2;
                        op->cmp = second;
                        op->target = static_cast<int32_t>(slot);
                        op->next = end;
                    }
                }
                // An element store whose value and index are variables.
                uint8_t indexSrc = 0;
                uint32_t index = 0;
                uint8_t dst = 0;
                uint32_t slot = 0;
                uint32_t w2 = Word(p + 16);
                if (ValueRead(p + 8, &indexSrc, &index) && (w2 >> 16) == 0x0725u && (w2 & 0xffffu) == 0 &&
                    ValueStore(p + 20, true, &dst, &slot)) {
                    op->kind = TK_SET_ELEMENT;
                    op->cmp = indexSrc;
                    op->target = static_cast<int32_t>(index);
                    op->dst = dst;
                    op->b = slot;
                    op->next = p + 28;
                    // a[i] = i: the value is the index.
                    if (indexSrc == src && index == n) op->flags = 1;
                }
                // Two variables combined into a third: the operator as
                // flags (0 add, 1 sub, 2 mul), the second operand where the
                // element store keeps its index.
                uint32_t head2 = w2 >> 16;
                if ((head2 == 0x0c55u || head2 == 0x0d55u || head2 == 0x0855u) && (w2 & 0xffffu) == 0 &&
                    ValueRead(p + 8, &indexSrc, &index) && ValueStore(p + 20, false, &dst, &slot)) {
                    op->kind = TK_ARITH_STORE;
                    op->flags = head2 == 0x0c55u ? 0 : head2 == 0x0d55u ? 1 : 2;
                    op->cmp = indexSrc;
                    op->target = static_cast<int32_t>(index);
                    op->dst = dst;
                    op->b = slot;
                    op->next = p + 28;
                }
                // A variable combined with an element whose index is a
                // variable, stored: the operator as flags, as above; the
                // index where the element store keeps it, the array in pop
                // and k.
                uint8_t arraySrc = 0;
                uint32_t arraySlot = 0;
                uint32_t head3 = Word(p + 28) >> 16;
                if (ValueRead(p + 8, &indexSrc, &index) && IsIndexConversion(p + 16) &&
                    ElementRead(p + 20, &arraySrc, &arraySlot) &&
                    (head3 == 0x0c55u || head3 == 0x0d55u || head3 == 0x0855u) && (Word(p + 28) & 0xffffu) == 0 &&
                    ValueStore(p + 32, false, &dst, &slot)) {
                    op->kind = TK_ARITH_ELEMENT;
                    op->flags = head3 == 0x0c55u ? 0 : head3 == 0x0d55u ? 1 : 2;
                    op->cmp = indexSrc;
                    op->target = static_cast<int32_t>(index);
                    op->pop = arraySrc;
                    op->k = static_cast<int32_t>(arraySlot);
                    op->dst = dst;
                    op->b = slot;
                    op->next = p + 40;
                }
                // A constant text appended to a variable and stored.
                uint32_t text = 0;
                if ((w1 >> 16) == 0xc006u && WordAndOperand(p + 8, &w1, &text) && IsTextValue(Word(p + 16)) &&
                    Word(p + 20) == 0x0c550000u && ValueStore(p + 24, false, &dst, &slot)) {
                    op->kind = TK_JOIN_STORE;
                    op->k = static_cast<int32_t>(text);
                    op->dst = dst;
                    op->b = slot;
                    op->next = p + 32;
                }
            }
            return;
        }
        if (ElementRead(p, &src, &n)) {
            op->kind = TK_PUSH_ELEMENT;
            op->src = src;
            op->a = n;
            op->next = p + 8;
            return;
        }
        if (Constant(p, &k, &after)) {
            op->kind = TK_PUSH_INT;
            op->k = k;
            op->next = after;
            return;
        }
        uint32_t head = w >> 16;
        uint8_t dst = 0;
        if (head == 0x4555u) {
            if (ValueStore(p, false, &dst, &n)) {
                op->kind = TK_POP_SLOT;
            } else if (ValueStore(p, true, &dst, &n)) {
                op->kind = TK_POP_ELEMENT;
            } else {
                return;
            }
            op->dst = dst;
            op->b = n;
            return;
        }
        if (head == 0xc006u) {
            uint32_t index = 0;
            if (WordAndOperand(p, &w, &index) && IsTextValue(Word(p + 8))) {
                op->kind = TK_PUSH_STRING;
                op->b = index;
                op->next = p + 12;
            }
            return;
        }
        switch (VM_WordTopByte(w)) {
            case 0xb6u:
            case 0xb7u:
            case 0xb8u:
                op->target = p + 4 * VM_WordBranchOffset(w);
                if (!InCode(op->target)) return;
                op->kind = VM_WordTopByte(w) == 0xb6u   ? TK_BRANCH
                           : VM_WordTopByte(w) == 0xb7u ? TK_BRANCH_TRUE
                                                        : TK_BRANCH_FALSE;
                return;
            case 0x9eu:
                if (VM_WordTypeA(w) == VMTYPE_VARIABLE) op->kind = TK_POPZ_V;
                return;
            case 0x9cu:
                if (VM_WordTypeA(w) == VMTYPE_VARIABLE) op->kind = TK_RET_V;
                return;
            case 0xbbu:
                op->kind = TK_POPENV;
                // The jump back of a pass, unless the word leaves the block
                // early (byte 2 is 0xf0).
                op->target = p + 4 * VM_WordBranchOffset(w);
                if (((w >> 16) & 0xffu) != 0xf0u && InCode(op->target)) op->flags = 1;
                return;
            case 0xd9u: {
                uint32_t id = 0;
                if (VM_WordTypeA(w) == VMTYPE_INT && WordAndOperand(p, &w, &id) &&
                    static_cast<int32_t>(id) >= VM_FUNCTION_SCRIPT_BASE &&
                    static_cast<int32_t>(id) < VM_FUNCTION_SCRIPT_EXECUTE) {
                    op->kind = TK_CALL_SCRIPT;
                    op->target = static_cast<int32_t>(id) - VM_FUNCTION_SCRIPT_BASE;
                    op->k = static_cast<int32_t>(w & 0xffffu);
                } else if (VM_WordTypeA(w) == VMTYPE_INT && static_cast<int32_t>(id) >= 0 &&
                           static_cast<int32_t>(id) < VM_FUNCTION_SCRIPT_BASE) {
                    op->kind = TK_CALL_BUILTIN;
                    op->a = id;
                    op->k = static_cast<int32_t>(w & 0xffffu);
                    // A result thrown away at once (popz.v, at target) is
                    // never stored.
                    uint32_t next = Word(op->next);
                    if (VM_WordTopByte(next) == 0x9eu && VM_WordTypeA(next) == VMTYPE_VARIABLE) {
                        op->flags = 1;
                        op->target = op->next;
                    }
                }
                return;
            }
            default:
                break;
        }
        // The sum of the two values on top, returned.
        if (w == 0x0c550000u && IsReturnValue(Word(p + 4))) {
            op->kind = TK_RET_V;
            op->flags = kReturnSum;
            op->target = p + 4;
            op->next = p + 8;
            return;
        }
        if ((w & 0xffffu) == 0) {
            if (head == 0x0c55u) op->kind = TK_ADD_VV;
            if (head == 0x0d55u) op->kind = TK_SUB_VV;
            if (head == 0x0855u) op->kind = TK_MUL_VV;
        }
    }

private:
    const uint8_t* m_code;
    int32_t m_length;
};

VMTranslation* Translate(const uint8_t* code, int32_t length) {
    auto* translation = new VMTranslation;
    translation->code = code;
    translation->length = length;
    translation->generation = g_codeGeneration;
    translation->ops.resize(static_cast<size_t>(length) / 4 + 1);
    Translator translator(code, length);
    for (int32_t p = 0; p + 4 <= length; p += 4)
        translator.Translate(p, &translation->ops[static_cast<size_t>(p) / 4]);
    // A loop's step whose jump back lands on the loop's test of the variable
    // it just stored runs that test in the same step. Both of the test's
    // outcomes are kept in the step, so that where the step goes never waits
    // on a read of the test's record.
    for (size_t i = 0; i < translation->ops.size(); ++i) {
        VMTOp& op = translation->ops[i];
        if (op.kind != TK_ADDK_STORE || op.cmp != 1) continue;
        const VMTOp& test = translation->ops[static_cast<size_t>(op.next) / 4];
        int32_t fails = test.next - static_cast<int32_t>(i) * 4;
        if (test.kind >= TK_CMP_LT_BRANCH && test.kind <= TK_CMP_GT_BRANCH && test.src == op.dst && test.a == op.b &&
            fails >= INT16_MIN && fails <= INT16_MAX) {
            op.cmp = 2;
            op.target = test.target;
            op.fails = static_cast<int16_t>(fails);
            if ((op.flags & 2) != 0) op.kind = static_cast<uint8_t>(TK_STEP_LT + (test.cmp - VMCMP_LT));
        }
    }
    // x - k runs as x + (-k), the same real unless k is 0 (-0 - 0 is -0,
    // -0 + 0 is +0) or has no negation; those run the raw way after push.v.
    for (size_t i = 0; i < translation->ops.size(); ++i) {
        VMTOp& op = translation->ops[i];
        if (op.kind != TK_ADDK || (op.flags & 1) == 0) continue;
        op.flags &= static_cast<uint8_t>(~1u);
        if (op.k == 0 || op.k == INT32_MIN) {
            op.kind = TK_PUSH_VALUE;
            op.next = static_cast<int32_t>(i) * 4 + 8;
        } else {
            op.k = -op.k;
        }
    }
    // A value computed as a script call's last argument goes on to the call.
    for (VMTOp& op : translation->ops) {
        if (op.kind == TK_ADDK && translation->ops[static_cast<size_t>(op.next) / 4].kind == TK_CALL_SCRIPT)
            op.flags |= kScriptCallFollows;
    }
    // Each script call keeps its callee in a site of its own, which its
    // record points to from the words of a and b (the script number moved
    // to target).
    size_t calls = 0;
    for (const VMTOp& op : translation->ops)
        calls += op.kind == TK_CALL_SCRIPT ? 1 : 0;
    translation->sites.assign(calls, VMCallSite{nullptr, nullptr, translation, 0});
    VMCallSite* site = translation->sites.data();
    for (VMTOp& op : translation->ops) {
        if (op.kind != TK_CALL_SCRIPT) continue;
        static_assert(offsetof(VMTOp, b) == offsetof(VMTOp, a) + 4 && offsetof(VMTOp, a) % 8 == 0,
                      "a call's site pointer fills a and b");
        memcpy(&op.a, &site, sizeof site);
        ++site;
    }
    translation->first = translation->ops.data();
    return translation;
}

VM_INLINE VMCallSite* SiteOf(const VMTOp* op) {
    VMCallSite* site;
    memcpy(&site, &op->a, sizeof site);
    return site;
}

// A translation goes only with a new code generation when it is still of the
// current one: call sites may hold it.
void DropTranslation(VMTranslation* translation) {
    if (translation != nullptr && translation->generation == g_codeGeneration) VM_CodeChanged();
    delete translation;
}

// Translates the frame's running blob anew; null when it has none (the raw
// loop then runs it). A blob's words are fixed when its VMBuffer is made, so
// a translation of the current generation always matches its blob; should
// one be replaced all the same, the new generation keeps call records and
// call sites off the old one.
VM_NOINLINE const VMTOp* Retranslate(VMCallFrame* frame) {
    VMBuffer* buffer = frame->bytecode;
    if (buffer == nullptr || buffer->m_pBuffer == nullptr || buffer->m_pBuffer != frame->code ||
        buffer->m_size != frame->codeLength || buffer->m_size <= 0)
        return nullptr;
    DropTranslation(buffer->m_pTranslation);
    buffer->m_pTranslation = Translate(buffer->m_pBuffer, buffer->m_size);
    return buffer->m_pTranslation->ops.data();
}

// The translation of the frame's running blob: valid while it was made from
// the very words the frame runs and no breakpoint changed code since.
VM_INLINE const VMTOp* TranslationOf(VMCallFrame* frame) {
    VMBuffer* buffer = frame->bytecode;
    VMTranslation* t = buffer != nullptr ? buffer->m_pTranslation : nullptr;
    if (t != nullptr && t->code == frame->code && t->length == frame->codeLength && t->generation == g_codeGeneration)
        return t->first;
    return Retranslate(frame);
}

// A blob's translation made anew; null when the blob has no words.
VM_NOINLINE const VMTranslation* TranslateBuffer(VMBuffer* buffer) {
    if (buffer->m_pBuffer == nullptr || buffer->m_size <= 0) return nullptr;
    DropTranslation(buffer->m_pTranslation);
    buffer->m_pTranslation = Translate(buffer->m_pBuffer, buffer->m_size);
    return buffer->m_pTranslation;
}

// The translation of a callee's blob, made now when it has none or a stale
// one; null when the blob has no words.
VM_INLINE const VMTranslation* CalleeTranslation(VMBuffer* buffer) {
    const VMTranslation* t = buffer->m_pTranslation;
    // A blob's words stay where its VMBuffer was made with them, so the
    // translation it holds was made of them: only breakpoints (a new code
    // generation) make it stale.
    if (t != nullptr && t->generation == g_codeGeneration) return t;
    return TranslateBuffer(buffer);
}

// Looks a call site's callee up anew: its script's code record and that
// record's translation, made now when missing. False when the callee can't
// run in the translated loop (no script, no bytecode), or when the site's
// own translation is stale (a lookup could then replace it under the call);
// the site then stays unfilled.
VM_NOINLINE bool FillSite(VMCallSite* site, int32_t index) {
    if (site->owner->generation != g_codeGeneration) return false;
    CScript* script = Script_Data(index);
    CCode* callee = script != nullptr ? script->GetCode() : nullptr;
    VMBuffer* bytecode = callee != nullptr ? callee->m_pVM : nullptr;
    // A callee not yet proven is called the raw way, which proves it first.
    if (bytecode == nullptr || bytecode->m_pShapes == nullptr) return false;
    const VMTranslation* form = CalleeTranslation(bytecode);
    if (form == nullptr) return false;
    site->callee = callee;
    site->form = form;
    site->generation = g_codeGeneration;
    return true;
}

// Script calls made inside the translated loop write light call records:
// the caller's code record, locals and position, its translation, the
// callee's argument count, and in place of self the caller's record
// address; their generation word is the code generation with kLightRecord
// set. What the rest of a record holds is known while nothing outside the
// loop runs: self and other are the frame's (only code outside the loop
// changes them), the caller's arguments lie above the caller's record, and
// a caller that the loop called itself made its own locals with its code
// record's count.
//
// The frame follows the loop's calls and returns only in its code record and
// locals. Its call depth (light records are not counted in it), call record
// and stack limit (the loop's stackLimit), its locals bookkeeping, its code fields and the argument
// array of the running level (VM_Args, VM_ArgCount) are made current here,
// and every light record completed, before anything outside the loop may
// look at them. Until then localsSupplied and localsCount in the frame, and
// VM_Args, are still those of the level below the lowest light record.
constexpr uint32_t kLightRecord = 0x80000000u;

VM_INLINE bool IsLightRecord(const uint8_t* r) {
    return (RecordAt(const_cast<uint8_t*>(r))->callerGeneration & kLightRecord) != 0;
}

// The caller's record address that a light record keeps in place of self.
VM_INLINE uint8_t* LightCaller(const uint8_t* r) {
    uint8_t* caller;
    std::memcpy(&caller, r + offsetof(VMCallRecord, self), sizeof caller);
    return caller;
}

VM_NOINLINE void SyncFrame(VMCallFrame* frame, uint8_t* limit) {
    uint8_t* stackEnd = frame->stack + frame->stackSize;
    bool lightTop = IsLightRecord(limit);
    for (uint8_t* r = limit; IsLightRecord(r);) {
        ++frame->callDepth;
        VMCallRecord& record = *RecordAt(r);
        uint8_t* caller = LightCaller(r);
        // Every level's arguments lie above its record (the base record
        // counts the frame's own).
        record.argsFromEnd = static_cast<int32_t>(stackEnd - (caller + sizeof(VMCallRecord)));
        record.argCount = RecordAt(caller)->calleeArgCount;
        if (IsLightRecord(caller)) {
            // A caller the loop called has locals of its own making.
            record.localsSupplied = 0;
            record.localsCount = record.codeRecord->m_localsCount;
        } else {
            // The lowest light record's caller is the level whose locals
            // the frame still describes.
            record.localsSupplied = frame->localsSupplied ? 1 : 0;
            record.localsCount = frame->localsCount;
        }
        record.self = frame->self;
        record.other = frame->other;
        record.tryHandlers = nullptr;
        record.callRecordFromEnd = static_cast<int32_t>(stackEnd - caller);
        record.argShift = 0;
        record.profiled = 0;
        record.reserved = 0;
        record.callerGeneration &= ~kLightRecord;
        r = caller;
    }
    frame->callRecord = limit;
    frame->stackLimit = limit;
    CCode* code = frame->codeRecord;
    if (lightTop) {
        frame->localsSupplied = false;
        frame->localsCount = code->m_localsCount;
    }
    VMBuffer* bytecode = code != nullptr ? code->m_pVM : nullptr;
    frame->bytecode = bytecode;
    frame->code = bytecode != nullptr ? bytecode->m_pBuffer : nullptr;
    frame->codeLength = bytecode != nullptr ? bytecode->m_size : 0;
    frame->lineTable = code != nullptr ? code->m_pLineTable : nullptr;
    frame->sourceText = code != nullptr ? code->m_pText : nullptr;
    frame->codeName = code != nullptr ? code->m_pName : nullptr;
    ResumeArguments(frame);
}

// The locals objects of calls the translated loop made, kept when the call
// returns for the next call with as many slots: emptied and out of the
// collector table while they wait, as after QVObjectBase_Free, so that
// nothing reaches them; an object that anything could still hold (the
// frame's own locals only) or that grew named properties is freed instead.
constexpr int kLocalsBinSlots = 16;
constexpr int kLocalsPerBin = 16;
struct LocalsBin {
    int32_t count;
    QVObjectBase* objects[kLocalsPerBin];
};
LocalsBin g_localsBins[kLocalsBinSlots + 1];

VM_INLINE QVObjectBase* TakeLocals(int32_t slotCount) {
    if (slotCount <= kLocalsBinSlots && g_localsBins[slotCount].count > 0) {
        LocalsBin& bin = g_localsBins[slotCount];
        QVObjectBase* object = bin.objects[--bin.count];
        GCTable_Add(object);
        return object;
    }
    return QVObjectBase_New(slotCount);
}

VM_NOINLINE void RetireLocals(QVObjectBase* object) {
    FreeOwnedArguments(object);
    int32_t n = object->m_slotCount;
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

// One instruction the way the raw loops run it: its fast path, else its
// handler. The frame's position becomes the position after it; true when the
// loop must stop (end of code, the frame ended, an exception leaving it).
VM_NOINLINE bool RawStep(VMCallFrame* frame, uint8_t*& sp, int32_t pos) {
    Cursor c{frame->code, frame->codeLength, pos, 0};
    if (static_cast<uint32_t>(c.pos) >= static_cast<uint32_t>(c.length)) {
        frame->position = c.pos;
        return true;
    }
    uint32_t w = c.pos + 4 <= c.length ? VM_ReadWord(c.code + c.pos) : 0;
    c.next = c.pos + 4 + (VM_WordHasOperand(w) ? VM_OperandSizeTable[VM_WordTypeA(w)] : 0);
    if (c.next > c.length || VM_LacksOperand(w)) {
        frame->position = c.pos;
        frame->instructionPosition = c.pos;
        VM_FrameErrorEnd(frame, PastEndOrNoOperand(c.next > c.length), c.pos);
        return true;
    }
    bool done = false;
    switch (VM_WordOpcode(w)) {
#define VM_SLOT(slot, Name, Handler)        \
    case slot:                              \
        done = Fast<slot>(w, sp, frame, c); \
        break;
#include "script/opcodes.def"
        default:
            break;
    }
    if (done) {
        frame->position = c.next;
        return frame->ending;
    }
    frame->instructionPosition = c.pos;
    frame->position = c.next;
    sp = VM_HandlerTable[VM_WordOpcode(w)](w, sp, c.code + c.pos + 4, frame);
    if (frame->ending) return true;
    if (g_VMState.exceptionInFlight != 0) {
        if (g_VMState.exceptionFrame != frame) return true;
        sp = ResumeAtHandler(frame, sp);
        return frame->ending;
    }
    return false;
}

// The record of a whole-word position: (pos / 4) records of 32 bytes.
VM_INLINE const VMTOp* OpAt(const VMTOp* ops, int32_t pos) {
    static_assert(sizeof(VMTOp) == 8 * 4, "a record is 8 bytes per byte of its word");
    return reinterpret_cast<const VMTOp*>(reinterpret_cast<const uint8_t*>(ops) + static_cast<uint32_t>(pos) * 8);
}

// The variable slots of an object (none for null).
VM_INLINE void LoadSlots(QVObjectBase* object, RValue** slots, uint32_t* count) {
    *slots = object != nullptr ? object->m_slots : nullptr;
    *count = *slots != nullptr ? static_cast<uint32_t>(object->m_slotCount) : 0;
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-label"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wgnu-label-as-value"
#endif
#endif

// The translated loop; kGoto selects computed-goto dispatch, else a switch.
template <bool kGoto>
uint8_t* RunTranslated(VMCallFrame* frame, uint8_t* sp) {
#if defined(__GNUC__)
#define VM_T_LABEL(name) &&t_##name
    static void* const kLabels[] = {
        VM_T_LABEL(raw),           VM_T_LABEL(push_int),     VM_T_LABEL(push_value),      VM_T_LABEL(push_value_int),
        VM_T_LABEL(pop_slot),      VM_T_LABEL(pop_element),  VM_T_LABEL(cmp_lt),          VM_T_LABEL(cmp_le),
        VM_T_LABEL(cmp_eq),        VM_T_LABEL(cmp_ne),       VM_T_LABEL(cmp_ge),          VM_T_LABEL(cmp_gt),
        VM_T_LABEL(addk),          VM_T_LABEL(addk_store),   VM_T_LABEL(branch),          VM_T_LABEL(branch_true),
        VM_T_LABEL(branch_false),  VM_T_LABEL(push_string),  VM_T_LABEL(add_vv),          VM_T_LABEL(sub_vv),
        VM_T_LABEL(mul_vv),        VM_T_LABEL(popz_v),       VM_T_LABEL(set_element),     VM_T_LABEL(call_script),
        VM_T_LABEL(call_builtin),  VM_T_LABEL(popenv),       VM_T_LABEL(ret_v),           VM_T_LABEL(arith_store),
        VM_T_LABEL(join_store),    VM_T_LABEL(push_element), VM_T_LABEL(push_element_at), VM_T_LABEL(push_index2),
        VM_T_LABEL(arith_element), VM_T_LABEL(step_lt),      VM_T_LABEL(step_le),         VM_T_LABEL(step_eq),
        VM_T_LABEL(step_ne),       VM_T_LABEL(step_ge),      VM_T_LABEL(step_gt),         VM_T_LABEL(field_push),
        VM_T_LABEL(field_addk),    VM_T_LABEL(field_store),  VM_T_LABEL(field_cmp),
    };
    static_assert(sizeof kLabels / sizeof kLabels[0] == TK_COUNT, "one label per translated kind, in order");
#undef VM_T_LABEL
#endif
    // Everything below lives in registers between instructions and is
    // reloaded after any raw instruction, which may call, return, grow the
    // stack or change the locals.
    const uint8_t* code = nullptr;
    uint32_t length = 0;
    const VMTOp* ops = nullptr;
    const VMTOp* op = nullptr;
    // The slots of the locals, self, other, the arguments and the globals, by
    // source.
    // VM_T_RELOAD fills both before anything reads them.
    RValue* bases[TS_COUNT];
    uint32_t counts[TS_COUNT];
    uint8_t* stackLimit = nullptr;
    uint8_t* stackLow = nullptr;
    uint32_t branches = g_VMState.branchCounter;
    int32_t pos = frame->position;
    uint8_t kind = TK_RAW;
    // Script calls run inside the loop unless they trace, profile or need
    // the object runtime's callee slot; calls and returns made here leave
    // the frame's code fields and VM_Args stale (see SyncFrame).
    const bool plainCalls = g_VMState.traceCalls == 0 && g_VMState.objectRuntime == 0 && !frame->profiling;
    bool stale = false;

// Makes the frame current before anything outside the loop runs.
#define VM_T_SYNC()                       \
    do {                                  \
        if (stale) {                      \
            SyncFrame(frame, stackLimit); \
            stale = false;                \
        }                                 \
    } while (0)

// The stack's bounds and the argument array, which moves with the stack.
#define VM_T_RELOAD_STACK()                                                                                   \
    do {                                                                                                      \
        stackLimit = frame->stackLimit;                                                                       \
        stackLow = frame->stack + VM_STACK_MARGIN;                                                            \
        bases[TS_ARGUMENT] = VM_Args;                                                                         \
        counts[TS_ARGUMENT] = VM_Args != nullptr && VM_ArgCount > 0 ? static_cast<uint32_t>(VM_ArgCount) : 0; \
    } while (0)

#define VM_T_RELOAD()                                                                                                  \
    do {                                                                                                               \
        code = frame->code;                                                                                            \
        length = static_cast<uint32_t>(frame->codeLength);                                                             \
        ops = TranslationOf(frame);                                                                                    \
        LoadSlots(frame->locals, &bases[TS_LOCAL], &counts[TS_LOCAL]);                                                 \
        LoadSlots(frame->self != nullptr ? Instance_Object(frame->self) : nullptr, &bases[TS_SELF], &counts[TS_SELF]); \
        LoadSlots(frame->other != nullptr ? Instance_Object(frame->other) : nullptr, &bases[TS_OTHER],                 \
                  &counts[TS_OTHER]);                                                                                  \
        LoadSlots(Variable_GlobalObject(), &bases[TS_GLOBAL], &counts[TS_GLOBAL]);                                     \
        VM_T_RELOAD_STACK();                                                                                           \
        /* A position outside the code runs the raw way, which ends there. */                                          \
        if (static_cast<uint32_t>(pos) > length) ops = nullptr;                                                        \
    } while (0)

// Translated records go only to whole words inside the code or to its end,
// whose record (one past the last word) runs the raw way: the fetch needs no
// bounds check and reads no code. Each translated handler checks first that
// its word is still the one it was made from.
#define VM_T_FETCH()         \
    do {                     \
        op = OpAt(ops, pos); \
        kind = op->kind;     \
    } while (0)

#define VM_T_CHECK() \
    if (VM_ReadWord(code + pos) != op->word) goto t_raw

#if defined(__GNUC__)
#define VM_T_NEXT()              \
    do {                         \
        if constexpr (kGoto) {   \
            VM_T_FETCH();        \
            goto* kLabels[kind]; \
        } else {                 \
            goto dispatch;       \
        }                        \
    } while (0)
// Keeps a branch of the program a branch of the machine: a conditional move
// would make the next position wait for the values compared.
#define VM_T_TAKEN() __asm__("" : "+r"(pos))
#else
#define VM_T_NEXT() goto dispatch
#define VM_T_TAKEN() ((void)0)
#endif

#define VM_T_SOURCE(source, n) ((n) < counts[source] ? &bases[source][n] : nullptr)
// The same where a missing slot leaves the instruction to the raw way.
#define VM_T_SLOT(var, source, n)          \
    if ((n) >= counts[source]) goto t_raw; \
    var = &bases[source][n]

#define VM_T_AFTER_PUSH()                  \
    do {                                   \
        if (sp < stackLow) {               \
            VM_T_SYNC();                   \
            sp = VM_GrowStack(sp, frame);  \
            if (frame->ending) goto leave; \
            VM_T_RELOAD_STACK();           \
        }                                  \
    } while (0)

#define VM_T_COUNT_BRANCH()                                                           \
    do {                                                                              \
        if ((++branches & kBranchPumpMask) == 0 && g_hooks.pumpMessages != nullptr) { \
            VM_T_SYNC();                                                              \
            g_VMState.branchCounter = branches;                                       \
            g_hooks.pumpMessages();                                                   \
            branches = g_VMState.branchCounter;                                       \
            /* What the messages did may have ended the frame. */                     \
            if (frame->ending) return sp;                                             \
            VM_T_RELOAD();                                                            \
            if (ops == nullptr) goto leave;                                           \
        }                                                                             \
    } while (0)

    VM_T_RELOAD();
    if (ops == nullptr || (pos & 3) != 0) goto raw_step;
    VM_T_NEXT();

dispatch:
    VM_T_FETCH();
    switch (kind) {
        case TK_PUSH_INT:
            goto t_push_int;
        case TK_PUSH_VALUE:
            goto t_push_value;
        case TK_PUSH_VALUE_INT:
            goto t_push_value_int;
        case TK_POP_SLOT:
            goto t_pop_slot;
        case TK_POP_ELEMENT:
            goto t_pop_element;
        case TK_CMP_LT_BRANCH:
            goto t_cmp_lt;
        case TK_CMP_LE_BRANCH:
            goto t_cmp_le;
        case TK_CMP_EQ_BRANCH:
            goto t_cmp_eq;
        case TK_CMP_NE_BRANCH:
            goto t_cmp_ne;
        case TK_CMP_GE_BRANCH:
            goto t_cmp_ge;
        case TK_CMP_GT_BRANCH:
            goto t_cmp_gt;
        case TK_ADDK:
            goto t_addk;
        case TK_ADDK_STORE:
            goto t_addk_store;
        case TK_BRANCH:
            goto t_branch;
        case TK_BRANCH_TRUE:
            goto t_branch_true;
        case TK_BRANCH_FALSE:
            goto t_branch_false;
        case TK_PUSH_STRING:
            goto t_push_string;
        case TK_ADD_VV:
            goto t_add_vv;
        case TK_SUB_VV:
            goto t_sub_vv;
        case TK_MUL_VV:
            goto t_mul_vv;
        case TK_POPZ_V:
            goto t_popz_v;
        case TK_SET_ELEMENT:
            goto t_set_element;
        case TK_CALL_SCRIPT:
            goto t_call_script;
        case TK_CALL_BUILTIN:
            goto t_call_builtin;
        case TK_POPENV:
            goto t_popenv;
        case TK_RET_V:
            goto t_ret_v;
        case TK_ARITH_STORE:
            goto t_arith_store;
        case TK_JOIN_STORE:
            goto t_join_store;
        case TK_PUSH_ELEMENT:
            goto t_push_element;
        case TK_PUSH_ELEMENT_AT:
            goto t_push_element_at;
        case TK_PUSH_INDEX2:
            goto t_push_index2;
        case TK_ARITH_ELEMENT:
            goto t_arith_element;
        case TK_STEP_LT:
            goto t_step_lt;
        case TK_STEP_LE:
            goto t_step_le;
        case TK_STEP_EQ:
            goto t_step_eq;
        case TK_STEP_NE:
            goto t_step_ne;
        case TK_STEP_GE:
            goto t_step_ge;
        case TK_STEP_GT:
            goto t_step_gt;
        case TK_FIELD_PUSH:
            goto t_field_push;
        case TK_FIELD_ADDK:
            goto t_field_addk;
        case TK_FIELD_ADDK_STORE:
            goto t_field_store;
        case TK_FIELD_CMP_BRANCH:
            goto t_field_cmp;
        default:
            goto t_raw;
    }

t_raw:
raw_step : {
    VM_T_SYNC();
    g_VMState.branchCounter = branches;
    // A copy goes to the step: the loop's sp never has its address taken,
    // so it stays in a register.
    uint8_t* stepSp = sp;
    bool stop = RawStep(frame, stepSp, pos);
    sp = stepSp;
    if (stop) return sp;
    branches = g_VMState.branchCounter;
    pos = frame->position;
    VM_T_RELOAD();
    // Positions that are not whole words (or code without a translation)
    // go on the raw way.
    if (ops == nullptr || (pos & 3) != 0) goto raw_step;
    VM_T_NEXT();
}

t_push_int : {
    VM_T_CHECK();
    sp -= 4;
    VM_Store(sp, &op->k, 4);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

t_push_value : {
    VM_T_CHECK();
    const RValue* v;
    VM_T_SLOT(v, op->src, op->a);
    RValue copy;
    if (!CopyPlainOrString(*v, &copy)) goto t_raw;
    sp -= 16;
    VM_Store(sp, &copy, sizeof copy);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

t_push_value_int : {
    VM_T_CHECK();
    const RValue* v;
    VM_T_SLOT(v, op->src, op->a);
    if (v->kind != VALUE_REAL || !(v->val > -2147483649.0 && v->val < 2147483648.0)) goto t_raw;
    auto i = static_cast<int32_t>(v->val);
    sp -= 4;
    VM_Store(sp, &i, 4);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

t_pop_slot : {
    VM_T_CHECK();
    RValue* slot;
    VM_T_SLOT(slot, op->dst, op->b);
    if (!(static_cast<size_t>(stackLimit - sp) >= 16 && sp <= stackLimit)) goto t_raw;
    RValue value = VM_Load<RValue>(sp);
    if (!IsPlain(value.kind) && value.kind != VALUE_STRING) goto t_raw;
    if (slot->kind == VALUE_STRING) {
        RValueString_Drop(slot->pRefString);
    } else if (!HoldsNothing(slot->kind)) {
        goto t_raw;
    }
    value.flags &= ~RVFLAG_ARRAY_OWNER;
    *slot = value;
    sp += 16;
    pos = op->next;
    VM_T_NEXT();
}

t_pop_element : {
    VM_T_CHECK();
    RValue* holder;
    VM_T_SLOT(holder, op->dst, op->b);
    if (!(static_cast<size_t>(stackLimit - sp) >= 20 && sp <= stackLimit)) goto t_raw;
    // The value first: an array grows only where the write goes ahead.
    RValue value = VM_Load<RValue>(sp + 4);
    if (!IsPlain(value.kind) && value.kind != VALUE_STRING) goto t_raw;
    bool fresh = false;
    RValue* slot = ElementToWrite(holder, VM_Load<int32_t>(sp), &fresh);
    if (slot == nullptr) goto t_raw;
    if (!fresh) {
        if (slot->kind == VALUE_STRING) {
            RValueString_Drop(slot->pRefString);
        } else if (!HoldsNothing(slot->kind)) {
            goto t_raw;
        }
    }
    value.flags &= ~RVFLAG_ARRAY_OWNER;
    *slot = value;
    sp += 20;
    pos = op->next;
    VM_T_NEXT();
}

// push.v; constant; set.i.v; bt/bf with the comparison kind chosen at
// translation: Compare's test for that kind, without its switch.
#define VM_T_CMP_BRANCH(label, test)           \
    label : {                                  \
        VM_T_CHECK();                          \
        const RValue* v;                       \
        VM_T_SLOT(v, op->src, op->a);          \
        if (v->kind != VALUE_REAL) goto t_raw; \
        const double d = v->val - op->k;       \
        const double e = 1e-10;                \
        if (test) {                            \
            pos = op->target;                  \
            VM_T_TAKEN();                      \
        } else {                               \
            pos = op->next;                    \
        }                                      \
        VM_T_COUNT_BRANCH();                   \
        VM_T_NEXT();                           \
    }
    VM_T_CMP_BRANCH(t_cmp_lt, d < -e)
    VM_T_CMP_BRANCH(t_cmp_le, d <= e)
    VM_T_CMP_BRANCH(t_cmp_eq, -e <= d && d <= e)
    VM_T_CMP_BRANCH(t_cmp_ne, d < -e || d > e)
    VM_T_CMP_BRANCH(t_cmp_ge, d >= -e)
    VM_T_CMP_BRANCH(t_cmp_gt, d > e)
#undef VM_T_CMP_BRANCH

t_addk : {
    VM_T_CHECK();
    const RValue* v;
    VM_T_SLOT(v, op->src, op->a);
    if (v->kind != VALUE_REAL) goto t_raw;
    RValue value;
    // Translation made a subtracted constant an added one.
    RValue_InitReal(&value, v->val + op->k);
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    const bool callFollows = (op->flags & kScriptCallFollows) != 0;
    pos = op->next;
    VM_T_AFTER_PUSH();
    // An argument computed for a script call: on to the call without a
    // dispatch.
    if (callFollows) {
        op = OpAt(ops, pos);
        goto t_call_script;
    }
    VM_T_NEXT();
}

t_addk_store : {
    VM_T_CHECK();
    const RValue* v;
    VM_T_SLOT(v, op->src, op->a);
    if (v->kind != VALUE_REAL) goto t_raw;
    RValue value;
    RValue_InitReal(&value, (op->flags & 1) != 0 ? v->val - op->k : v->val + op->k);
    // A variable stepped in place holds the real just read: nothing to drop.
    RValue* slot = (op->flags & 2) != 0 ? const_cast<RValue*>(v) : VM_T_SOURCE(op->dst, op->b);
    if (slot != nullptr && ((op->flags & 2) != 0 || HoldsNothing(slot->kind))) {
        *slot = value;
        if (op->cmp == 0) {
            pos = op->next;
            VM_T_NEXT();
        }
        // The loop's test at the jump's target, on the value just stored,
        // when neither the jump's count nor the test branch's reaches the
        // pump (the two then run as themselves).
        if (op->cmp == 2 && ((branches + 2) & kBranchPumpMask) >= 2) {
            const VMTOp* test = OpAt(ops, op->next);
            if (VM_ReadWord(code + op->next) == test->word) {
                branches += 2;
                const double d = value.val - test->k;
                const double e = 1e-10;
                switch (test->cmp) {
                    case VMCMP_LT:
                        if (d < -e) goto step_holds;
                        goto step_fails;
                    case VMCMP_LE:
                        if (d <= e) goto step_holds;
                        goto step_fails;
                    case VMCMP_EQ:
                        if (-e <= d && d <= e) goto step_holds;
                        goto step_fails;
                    case VMCMP_NE:
                        if (d < -e || d > e) goto step_holds;
                        goto step_fails;
                    case VMCMP_GE:
                        if (d >= -e) goto step_holds;
                        goto step_fails;
                    default:
                        // VMCMP_GT: translation gives tests no other kind.
                        if (d > e) goto step_holds;
                        goto step_fails;
                }
            step_holds:
                pos = op->target;
                VM_T_NEXT();
            step_fails:
                pos += op->fails;
                VM_T_NEXT();
            }
        }
        pos = op->next;
        VM_T_COUNT_BRANCH();
        VM_T_NEXT();
    }
    // The store runs as its own instruction.
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    pos += op->pop;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

// A loop's step and test with the comparison chosen at translation: what
// TK_ADDK_STORE does for cmp 2 without its switch. Everything else (not a
// real, a count that reaches the pump, the test's word rewritten) is left
// to TK_ADDK_STORE. Nothing outside the loop runs between its passes, so
// the words and slots checked before the first pass hold for the others.
#define VM_T_STEP(label, test)                                                                                     \
    label : {                                                                                                      \
        VM_T_CHECK();                                                                                              \
        RValue* v;                                                                                                 \
        VM_T_SLOT(v, op->src, op->a);                                                                              \
        const VMTOp* testOp = OpAt(ops, op->next);                                                                 \
        if (v->kind != VALUE_REAL || ((branches + 2) & kBranchPumpMask) < 2 ||                                     \
            VM_ReadWord(code + op->next) != testOp->word)                                                          \
            goto t_addk_store;                                                                                     \
        auto holds = [](double d) {                                                                                \
            const double e = 1e-10;                                                                                \
            return test;                                                                                           \
        };                                                                                                         \
        const int32_t at = pos;                                                                                    \
        const double bound = testOp->k;                                                                            \
        double stepped = (op->flags & 1) != 0 ? v->val - op->k : v->val + op->k;                                   \
        RValue_InitReal(v, stepped);                                                                               \
        branches += 2;                                                                                             \
        if (!holds(stepped - bound)) {                                                                             \
            pos += op->fails;                                                                                      \
            VM_T_NEXT();                                                                                           \
        }                                                                                                          \
        pos = op->target;                                                                                          \
        VM_T_TAKEN();                                                                                              \
        /* A body of one arithmetic store that comes back to the step runs */                                      \
        /* here with it, pass after pass, while the values stay reals and */                                       \
        /* the pump is not due: what the two records do, in their order. */                                        \
        const VMTOp* body = OpAt(ops, pos);                                                                        \
        if (body->kind == TK_ARITH_STORE && body->next == at && VM_ReadWord(code + pos) == body->word) {           \
            const RValue* left = VM_T_SOURCE(body->src, body->a);                                                  \
            const RValue* right = VM_T_SOURCE(body->cmp, static_cast<uint32_t>(body->target));                     \
            RValue* slot = VM_T_SOURCE(body->dst, body->b);                                                        \
            if (left != nullptr && right != nullptr && slot != nullptr) {                                          \
                for (;;) {                                                                                         \
                    if (left->kind != VALUE_REAL || right->kind != VALUE_REAL || !HoldsNothing(slot->kind)) break; \
                    RValue_InitReal(slot, body->flags == 0   ? left->val + right->val                              \
                                          : body->flags == 1 ? left->val - right->val                              \
                                                             : left->val * right->val);                            \
                    if (v->kind != VALUE_REAL || ((branches + 2) & kBranchPumpMask) < 2) {                         \
                        pos = at;                                                                                  \
                        break;                                                                                     \
                    }                                                                                              \
                    stepped = (op->flags & 1) != 0 ? v->val - op->k : v->val + op->k;                              \
                    RValue_InitReal(v, stepped);                                                                   \
                    branches += 2;                                                                                 \
                    if (!holds(stepped - bound)) {                                                                 \
                        pos = at + op->fails;                                                                      \
                        break;                                                                                     \
                    }                                                                                              \
                }                                                                                                  \
            }                                                                                                      \
        }                                                                                                          \
        VM_T_NEXT();                                                                                               \
    }
    VM_T_STEP(t_step_lt, d < -e)
    VM_T_STEP(t_step_le, d <= e)
    VM_T_STEP(t_step_eq, -e <= d && d <= e)
    VM_T_STEP(t_step_ne, d < -e || d > e)
    VM_T_STEP(t_step_ge, d >= -e)
    VM_T_STEP(t_step_gt, d > e)
#undef VM_T_STEP

// Float fields of self or other, in place; without the instance, the raw way.
#define VM_T_INSTANCE(var, source)                                                      \
    var = reinterpret_cast<uint8_t*>((source) == TS_SELF ? frame->self : frame->other); \
    if (var == nullptr) goto t_raw

t_field_push : {
    VM_T_CHECK();
    const uint8_t* instance;
    VM_T_INSTANCE(instance, op->src);
    RValue value;
    RValue_InitReal(&value, FieldValue(instance, op->a));
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

t_field_addk : {
    VM_T_CHECK();
    const uint8_t* instance;
    VM_T_INSTANCE(instance, op->src);
    const double d = FieldValue(instance, op->a);
    RValue value;
    RValue_InitReal(&value, (op->flags & 1) != 0 ? d - op->k : d + op->k);
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

t_field_store : {
    VM_T_CHECK();
    uint8_t* instance;
    VM_T_INSTANCE(instance, op->src);
    const double d = FieldValue(instance, op->a);
    StoreField(instance, op->a, op->b, (op->flags & 1) != 0 ? d - op->k : d + op->k);
    pos = op->next;
    VM_T_NEXT();
}

t_field_cmp : {
    VM_T_CHECK();
    const uint8_t* instance;
    VM_T_INSTANCE(instance, op->src);
    if (Compare(op->cmp, FieldValue(instance, op->a) - op->k)) {
        pos = op->target;
        VM_T_TAKEN();
    } else {
        pos = op->next;
    }
    VM_T_COUNT_BRANCH();
    VM_T_NEXT();
}
#undef VM_T_INSTANCE

t_branch : {
    VM_T_CHECK();
    pos = op->target;
    VM_T_COUNT_BRANCH();
    VM_T_NEXT();
}

t_branch_true : {
    VM_T_CHECK();
    if (!(static_cast<size_t>(stackLimit - sp) >= 4 && sp <= stackLimit)) goto t_raw;
    if (VM_Load<int32_t>(sp) != 0) {
        pos = op->target;
        VM_T_TAKEN();
    } else {
        pos = op->next;
    }
    sp += 4;
    VM_T_COUNT_BRANCH();
    VM_T_NEXT();
}

t_branch_false : {
    VM_T_CHECK();
    if (!(static_cast<size_t>(stackLimit - sp) >= 4 && sp <= stackLimit)) goto t_raw;
    if (VM_Load<int32_t>(sp) == 0) {
        pos = op->target;
        VM_T_TAKEN();
    } else {
        pos = op->next;
    }
    sp += 4;
    VM_T_COUNT_BRANCH();
    VM_T_NEXT();
}

t_push_string : {
    VM_T_CHECK();
    RValueString* record = VM_StringConstantRecord(static_cast<int32_t>(op->b));
    if (record == nullptr) goto t_raw;
    RValue value;
    value.v64 = 0;
    value.flags = 0;
    value.kind = VALUE_STRING;
    value.pRefString = record;
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

t_add_vv : {
    VM_T_CHECK();
    if (!(static_cast<size_t>(stackLimit - sp) >= 32 && sp <= stackLimit)) goto t_raw;
    uint32_t rightKind = VM_Load<uint32_t>(sp + 12);
    uint32_t leftKind = VM_Load<uint32_t>(sp + 28);
    if (rightKind == VALUE_REAL && leftKind == VALUE_REAL) {
        RValue value;
        RValue_InitReal(&value, VM_Load<double>(sp + 16) + VM_Load<double>(sp));
        sp += 16;
        VM_Store(sp, &value, sizeof value);
    } else if (rightKind == VALUE_STRING && leftKind == VALUE_STRING) {
        auto* right = VM_Load<RValueString*>(sp);
        auto* left = VM_Load<RValueString*>(sp + 16);
        RValue joined;
        joined.v64 = 0;
        joined.flags = 0;
        joined.kind = VALUE_STRING;
        joined.pRefString = VM_JoinStrings(left, right);
        RValueString_Drop(left);
        RValueString_Drop(right);
        sp += 16;
        VM_Store(sp, &joined, sizeof joined);
    } else {
        goto t_raw;
    }
    pos = op->next;
    VM_T_NEXT();
}

t_sub_vv : {
    VM_T_CHECK();
    if (!(static_cast<size_t>(stackLimit - sp) >= 32 && sp <= stackLimit) || VM_Load<uint32_t>(sp + 12) != VALUE_REAL ||
        VM_Load<uint32_t>(sp + 28) != VALUE_REAL)
        goto t_raw;
    RValue value;
    RValue_InitReal(&value, VM_Load<double>(sp + 16) - VM_Load<double>(sp));
    sp += 16;
    VM_Store(sp, &value, sizeof value);
    pos = op->next;
    VM_T_NEXT();
}

t_mul_vv : {
    VM_T_CHECK();
    if (!(static_cast<size_t>(stackLimit - sp) >= 32 && sp <= stackLimit) || VM_Load<uint32_t>(sp + 12) != VALUE_REAL ||
        VM_Load<uint32_t>(sp + 28) != VALUE_REAL)
        goto t_raw;
    RValue value;
    RValue_InitReal(&value, VM_Load<double>(sp + 16) * VM_Load<double>(sp));
    sp += 16;
    VM_Store(sp, &value, sizeof value);
    pos = op->next;
    VM_T_NEXT();
}

t_arith_store : {
    VM_T_CHECK();
    const RValue* left;
    const RValue* right;
    RValue* slot;
    VM_T_SLOT(left, op->src, op->a);
    VM_T_SLOT(right, op->cmp, static_cast<uint32_t>(op->target));
    VM_T_SLOT(slot, op->dst, op->b);
    // Reals only, into a variable whose old value holds nothing: anything
    // else runs as the four instructions.
    if (left->kind != VALUE_REAL || right->kind != VALUE_REAL || !HoldsNothing(slot->kind)) goto t_raw;
    double result = op->flags == 0   ? left->val + right->val
                    : op->flags == 1 ? left->val - right->val
                                     : left->val * right->val;
    RValue_InitReal(slot, result);
    pos = op->next;
    VM_T_NEXT();
}

t_arith_element : {
    VM_T_CHECK();
    const RValue* left;
    const RValue* index;
    const RValue* holder;
    RValue* slot;
    VM_T_SLOT(left, op->src, op->a);
    VM_T_SLOT(index, op->cmp, static_cast<uint32_t>(op->target));
    VM_T_SLOT(holder, op->pop, static_cast<uint32_t>(op->k));
    VM_T_SLOT(slot, op->dst, op->b);
    // As TK_ARITH_STORE, the element a real that its holder's own array has.
    if (left->kind != VALUE_REAL || index->kind != VALUE_REAL ||
        !(index->val > -2147483649.0 && index->val < 2147483648.0) || !HoldsNothing(slot->kind))
        goto t_raw;
    const RValue* right = OwnedElement(const_cast<RValue*>(holder), static_cast<int32_t>(index->val));
    if (right == nullptr || right->kind != VALUE_REAL) goto t_raw;
    double result = op->flags == 0   ? left->val + right->val
                    : op->flags == 1 ? left->val - right->val
                                     : left->val * right->val;
    RValue_InitReal(slot, result);
    pos = op->next;
    VM_T_NEXT();
}

t_join_store : {
    VM_T_CHECK();
    const RValue* left;
    RValue* slot;
    VM_T_SLOT(left, op->src, op->a);
    VM_T_SLOT(slot, op->dst, op->b);
    if (left->kind != VALUE_STRING || (slot->kind != VALUE_STRING && !HoldsNothing(slot->kind))) goto t_raw;
    RValueString* text = VM_StringConstantRecord(op->k);
    if (text == nullptr) goto t_raw;
    RValueString* joined = VM_JoinStrings(left->pRefString, text);
    RValueString_Drop(text);
    // The old value goes after the join, which may have read it.
    if (slot->kind == VALUE_STRING) RValueString_Drop(slot->pRefString);
    slot->pRefString = joined;
    slot->flags = 0;
    slot->kind = VALUE_STRING;
    pos = op->next;
    VM_T_NEXT();
}

t_popz_v : {
    VM_T_CHECK();
    if (!(static_cast<size_t>(stackLimit - sp) >= 16 && sp <= stackLimit)) goto t_raw;
    uint32_t valueKind = VM_Load<uint32_t>(sp + 12);
    if (valueKind == VALUE_STRING) {
        RValueString_Drop(VM_Load<RValueString*>(sp));
    } else if (!IsPlain(valueKind)) {
        goto t_raw;
    }
    sp += 16;
    pos = op->next;
    VM_T_NEXT();
}

t_set_element : {
    VM_T_CHECK();
    const RValue* index;
    RValue* holder;
    const RValue* v;
    VM_T_SLOT(index, op->cmp, static_cast<uint32_t>(op->target));
    VM_T_SLOT(holder, op->dst, op->b);
    if (index->kind != VALUE_REAL) goto t_raw;
    if (op->flags != 0) {
        // a[i] = i: the index, a real, is the value.
        v = index;
    } else {
        VM_T_SLOT(v, op->src, op->a);
        if (!IsPlain(v->kind) && v->kind != VALUE_STRING) goto t_raw;
    }
    const double at = index->val;
    if (!(at > -2147483649.0 && at < 2147483648.0)) goto t_raw;
    bool fresh = false;
    RValue* slot = ElementToWrite(holder, static_cast<int32_t>(at), &fresh);
    if (slot == nullptr) goto t_raw;
    if (!fresh) {
        const uint32_t old = slot->kind;
        if (old == VALUE_STRING) {
            RValueString_Drop(slot->pRefString);
        } else if (!HoldsNothing(old)) {
            goto t_raw;
        }
    }
    CopyPlainOrString(*v, slot);
    pos = op->next;
    VM_T_NEXT();
}

// The element's index read as conv.v.i reads a real: truncated toward zero.
t_push_element : {
    VM_T_CHECK();
    const RValue* holder;
    VM_T_SLOT(holder, op->src, op->a);
    if (!(static_cast<size_t>(stackLimit - sp) >= 4 && sp <= stackLimit)) goto t_raw;
    const RValue* element = OwnedElement(const_cast<RValue*>(holder), VM_Load<int32_t>(sp));
    RValue copy;
    if (element == nullptr || !CopyPlainOrString(*element, &copy)) goto t_raw;
    sp -= 12;
    VM_Store(sp, &copy, sizeof copy);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

t_push_element_at : {
    VM_T_CHECK();
    const RValue* index;
    const RValue* holder;
    VM_T_SLOT(index, op->src, op->a);
    VM_T_SLOT(holder, op->dst, op->b);
    if (index->kind != VALUE_REAL || !(index->val > -2147483649.0 && index->val < 2147483648.0)) goto t_raw;
    const RValue* element = OwnedElement(const_cast<RValue*>(holder), static_cast<int32_t>(index->val));
    RValue copy;
    if (element == nullptr || !CopyPlainOrString(*element, &copy)) goto t_raw;
    sp -= 16;
    VM_Store(sp, &copy, sizeof copy);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

// Both indices pass their checks (0 to 31999 once truncated) or the
// instructions run one by one, the failing check reporting its error.
t_push_index2 : {
    VM_T_CHECK();
    const RValue* first;
    const RValue* second;
    VM_T_SLOT(first, op->src, op->a);
    VM_T_SLOT(second, op->cmp, static_cast<uint32_t>(op->target));
    if (first->kind != VALUE_REAL || second->kind != VALUE_REAL ||
        !(first->val > -1.0 && first->val < ARRAY_ROW_WIDTH) || !(second->val > -1.0 && second->val < ARRAY_ROW_WIDTH))
        goto t_raw;
    const int32_t packed = static_cast<int32_t>(first->val) * ARRAY_ROW_WIDTH + static_cast<int32_t>(second->val);
    sp -= 4;
    VM_Store(sp, &packed, 4);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

t_call_builtin : {
    VM_T_CHECK();
    if (!(static_cast<size_t>(stackLimit - sp) >= static_cast<size_t>(op->k) * 16 && sp <= stackLimit)) goto t_raw;
    VM_T_SYNC();
    frame->instructionPosition = pos;
    frame->position = op->next;
    g_VMState.branchCounter = branches;
    // The common call, made here: arguments aligned as values, no profiler,
    // a routine present. Everything else goes through CallBuiltin.
    BuiltinFunction* entry = nullptr;
    if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0 && !frame->profiling &&
        (entry = Builtin_Entry(static_cast<int32_t>(op->a))) != nullptr && entry->routine != nullptr) {
        const uint32_t generation = g_codeGeneration;
        QVObjectBase* const locals = frame->locals;
        CInstance* const self = frame->self;
        CInstance* const other = frame->other;
        const int argc = op->k;
        auto* args = reinterpret_cast<RValue*>(sp);
        Builtin_Current = entry;
        RValue result;
        SetReal(&result, 0.0);
        CallStackEntry onChain{g_VMState.callStack, entry, -1};
        g_VMState.callStack = &onChain;
        entry->routine(result, self, other, argc, args);
        g_VMState.currentFrame = frame;
        g_VMState.callStack = onChain.next;
        if (g_VMState.exceptionInFlight != 0) {
            // The arguments go either way: a catch abandons the stack below it.
            for (int i = 0; i < argc; ++i)
                RValue_Release(&args[i]);
            RValue_Release(&result);
            goto builtin_returned;
        }
        for (RValue* arg = args; arg != args + argc; ++arg) {
            if (!HoldsNothing(arg->kind)) RValue_Release(arg);
        }
        sp += 16 * static_cast<ptrdiff_t>(argc) - 16;
        VM_Store(sp, &result, sizeof result);
        if (frame->ending) return sp;
        branches = g_VMState.branchCounter;
        // A routine that ran no code of this frame's, changed no code and
        // left the frame's self, other and locals as they were leaves the
        // loop's view of them as it was.
        if (frame->position == op->next && generation == g_codeGeneration && frame->locals == locals &&
            frame->self == self && frame->other == other) {
            pos = op->next;
            VM_T_RELOAD_STACK();
            // The popz.v after the call, checked as its own record would be.
            if (op->flags != 0 && VM_ReadWord(code + op->target) == OpAt(ops, op->target)->word) {
                if (!HoldsNothing(result.kind)) RValue_Release(&result);
                sp += 16;
                pos = op->target + 4;
                VM_T_NEXT();
            }
            VM_T_AFTER_PUSH();
            VM_T_NEXT();
        }
        goto builtin_reload;
    }
    sp = VM_GrowStack(CallBuiltin(static_cast<int32_t>(op->a), op->k, sp, frame), frame);
    goto builtin_returned;
}

builtin_returned : {
    if (frame->ending) return sp;
    if (g_VMState.exceptionInFlight != 0) {
        if (g_VMState.exceptionFrame != frame) return sp;
        sp = ResumeAtHandler(frame, sp);
        if (frame->ending) return sp;
    }
    goto builtin_reload;
}

builtin_reload : {
    // The routine may have run anything, code included.
    branches = g_VMState.branchCounter;
    pos = frame->position;
    VM_T_RELOAD();
    if (ops == nullptr || (pos & 3) != 0) goto raw_step;
    VM_T_NEXT();
}

t_popenv : {
    VM_T_CHECK();
    // The next pass of a with block changes self only; its end restores
    // self and other.
    if (op->flags != 0 && static_cast<size_t>(stackLimit - sp) >= sizeof(VMWithRecord) && sp <= stackLimit &&
        VM_WithNextPass(sp, frame) != nullptr) {
        LoadSlots(Instance_Object(frame->self), &bases[TS_SELF], &counts[TS_SELF]);
        pos = op->target;
        VM_T_NEXT();
    }
    VM_T_SYNC();
    frame->instructionPosition = pos;
    frame->position = op->next;
    sp = DoPopEnv(op->word, sp, code + pos + 4, frame);
    if (frame->ending) return sp;
    pos = frame->position;
    LoadSlots(frame->self != nullptr ? Instance_Object(frame->self) : nullptr, &bases[TS_SELF], &counts[TS_SELF]);
    LoadSlots(frame->other != nullptr ? Instance_Object(frame->other) : nullptr, &bases[TS_OTHER], &counts[TS_OTHER]);
    VM_T_RELOAD_STACK();
    if ((pos & 3) != 0 || static_cast<uint32_t>(pos) > length) goto raw_step;
    VM_T_NEXT();
}

t_call_script : {
    VM_T_CHECK();
    // Calls whose arguments need moving or whose record needs a larger
    // stack run the raw way.
    if (!plainCalls) goto t_raw;
    // Below the limit (the level's record) as sp is, the arguments are there
    // when their end is not above it.
    if (sp + 16 * static_cast<size_t>(op->k) > stackLimit || (reinterpret_cast<uintptr_t>(sp) & 7) != 0 ||
        sp - stackLow < static_cast<ptrdiff_t>(sizeof(VMCallRecord) + 4))
        goto t_raw;
    // The callee as this call found it last, while no code changed since.
    VMCallSite* site = SiteOf(op);
    const uint32_t generation = g_codeGeneration;
    if (site->generation != generation && !FillSite(site, op->target)) goto t_raw;
    CCode* callee = site->callee;
    const VMTranslation* calleeForm = site->form;
    CCode* running = frame->codeRecord;
    if (running == nullptr) goto t_raw;

    // A light record (see SyncFrame): what the return reads.
    uint8_t* r = sp - sizeof(VMCallRecord);
    VMCallRecord& record = *new (r) VMCallRecord;
    std::memcpy(r + offsetof(VMCallRecord, self), &stackLimit, sizeof stackLimit);
    record.locals = frame->locals;
    record.codeRecord = running;
    record.position = op->next;
    record.calleeArgCount = op->k;
    record.callerGeneration = generation | kLightRecord;
    record.callerOps = ops;

    // A callee that declares locals gets its locals object now rather than
    // at its first local (which would run the raw way).
    int32_t localsCount = callee->m_localsCount;
    QVObjectBase* calleeLocals = nullptr;
    counts[TS_LOCAL] = 0;
    if (localsCount > 0) {
        calleeLocals = TakeLocals(localsCount);
        LoadSlots(calleeLocals, &bases[TS_LOCAL], &counts[TS_LOCAL]);
    }
    frame->codeRecord = callee;
    frame->locals = calleeLocals;
    stale = true;

    sp = r;
    pos = 0;
    code = calleeForm->code;
    length = static_cast<uint32_t>(calleeForm->length);
    ops = calleeForm->first;
    stackLimit = r;
    bases[TS_ARGUMENT] = reinterpret_cast<RValue*>(r + sizeof(VMCallRecord));
    counts[TS_ARGUMENT] = static_cast<uint32_t>(op->k);
    VM_T_NEXT();
}

t_ret_v : {
    VM_T_CHECK();
    // The value to return, made the way the instructions before ret.v make
    // it; from there on the record stands for the ret.v alone. Each way
    // checks that the value lies inside the running level. The value is
    // written to its slot at sp only where the return leaves the loop's way:
    // read back at once, a value just written in parts would wait for the
    // writes to reach the cache.
    RValue result;
    if (op->flags == kReturnRead) {
        const RValue* v = VM_T_SOURCE(op->src, op->a);
        if (v == nullptr || sp > stackLimit || !CopyPlainOrString(*v, &result)) goto t_raw;
        sp -= 16;
        pos = op->target;
    } else if (op->flags == kReturnSum) {
        if (sp + 32 > stackLimit || VM_Load<uint32_t>(sp + 12) != VALUE_REAL ||
            VM_Load<uint32_t>(sp + 28) != VALUE_REAL)
            goto t_raw;
        RValue_InitReal(&result, VM_Load<double>(sp + 16) + VM_Load<double>(sp));
        sp += 16;
        pos = op->target;
    } else {
        if (sp + 16 > stackLimit) goto t_raw;
        result = VM_Load<RValue>(sp);
    }
    uint8_t* r = stackLimit;
    const VMCallRecord& record = *RecordAt(r);
    uint8_t* callerRecord;
    // Only records this loop made carry the code generation (never 0).
    if (record.callerGeneration == (g_codeGeneration | kLightRecord)) {
        // Made since the frame was last made current: self, other and the
        // frame's locals bookkeeping are still the caller's, and the
        // callee's locals are its own.
        callerRecord = LightCaller(r);
        // Either level's locals differ from the other's unless neither has any.
        if (frame->locals != record.locals) {
            if (frame->locals != nullptr) RetireLocals(frame->locals);
            frame->locals = record.locals;
            LoadSlots(record.locals, &bases[TS_LOCAL], &counts[TS_LOCAL]);
        }
    } else if (record.callerGeneration == g_codeGeneration) {
        // A record completed while the callee ran: ReturnToCaller's work on
        // what the loop reads back.
        callerRecord = frame->stack + frame->stackSize - record.callRecordFromEnd;
        --frame->callDepth;
        if (frame->locals != nullptr && !frame->localsSupplied) RetireLocals(frame->locals);
        frame->locals = record.locals;
        LoadSlots(record.locals, &bases[TS_LOCAL], &counts[TS_LOCAL]);
        if (record.tryHandlers != nullptr && g_objectHooks.freeTryHandlers != nullptr)
            g_objectHooks.freeTryHandlers(record.tryHandlers);
        frame->localsSupplied = record.localsSupplied != 0;
        frame->localsCount = record.localsCount;
        // Self and other change only where the callee left a with block or
        // was called on another instance.
        if (record.self != frame->self || record.other != frame->other) {
            frame->self = record.self;
            frame->other = record.other;
            LoadSlots(frame->self != nullptr ? Instance_Object(frame->self) : nullptr, &bases[TS_SELF],
                      &counts[TS_SELF]);
            LoadSlots(frame->other != nullptr ? Instance_Object(frame->other) : nullptr, &bases[TS_OTHER],
                      &counts[TS_OTHER]);
        }
    } else {
        // A call the raw way, or code changed since the call: the caller's
        // state comes back whole.
        VM_Store(sp, &result, sizeof result);
        if (frame->callDepth <= 0) goto t_raw;
        VM_T_SYNC();
        frame->instructionPosition = pos;
        sp = ReturnToCaller(frame, result);
        stale = false;
        pos = frame->position;
        VM_T_RELOAD();
        if (ops == nullptr || (pos & 3) != 0) goto raw_step;
        VM_T_NEXT();
    }
    {
        uint8_t* args = r + sizeof(VMCallRecord);
        // The arguments' slots are about to be popped: only what they hold
        // is let go. Mostly they hold numbers: they are looked at without a
        // call first.
        uint8_t* argsEnd = args + 16 * static_cast<size_t>(record.calleeArgCount);
        for (uint8_t* at = args; at < argsEnd; at += 16) {
            if ((VM_Load<uint32_t>(at + 12) & KIND_MASK) - VALUE_STRING <= VALUE_PTR - VALUE_STRING) {
                ReleaseArgumentSlots(at, argsEnd);
                break;
            }
        }
        CCode* caller = record.codeRecord;
        frame->codeRecord = caller;
        stackLimit = callerRecord;
        // Each level's arguments lie above its record.
        bases[TS_ARGUMENT] = reinterpret_cast<RValue*>(callerRecord + sizeof(VMCallRecord));
        counts[TS_ARGUMENT] = static_cast<uint32_t>(RecordAt(callerRecord)->calleeArgCount);
        ops = static_cast<const VMTOp*>(record.callerOps);
        VMBuffer* callerCode = caller->m_pVM;
        code = callerCode->m_pBuffer;
        length = static_cast<uint32_t>(callerCode->m_size);
        // A translated record's end, a whole word.
        pos = record.position;
        stale = true;
        // Calls this loop makes never move their arguments (argShift 0).
        sp = argsEnd - 16;
        VM_Store(sp, &result, sizeof result);
        VM_T_NEXT();
    }
}

leave:
    VM_T_SYNC();
    g_VMState.branchCounter = branches;
    frame->position = pos;
    return sp;

#undef VM_T_RELOAD_STACK
#undef VM_T_RELOAD
#undef VM_T_FETCH
#undef VM_T_CHECK
#undef VM_T_TAKEN
#undef VM_T_NEXT
#undef VM_T_SOURCE
#undef VM_T_SLOT
#undef VM_T_AFTER_PUSH
#undef VM_T_COUNT_BRANCH
#undef VM_T_SYNC
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The debugging loop's instruction phase: the clock check, the step test and
// the frame made current after every handler.
uint8_t* RunInstructionsDebug(VMCallFrame* frame, uint8_t* sp) {
    for (;;) {
        int32_t position = frame->position;
        if (static_cast<uint32_t>(position) >= static_cast<uint32_t>(frame->codeLength)) return sp;
        uint32_t w = position + 4 <= frame->codeLength ? VM_ReadWord(frame->code + position) : 0;
        frame->instructionPosition = position;
        frame->position = position + 4;
        bool attached = g_hooks.debuggerAttached != nullptr && g_hooks.debuggerAttached();
        if (attached) {
            if (++g_VMState.debugInstructionCounter > kDebugCheckInstructions) {
                g_VMState.debugInstructionCounter = 0;
                int64_t now = g_hooks.timeMicros != nullptr ? g_hooks.timeMicros() : 0;
                if (now - g_VMState.lastDebugTick > kDebugTickMicros) {
                    g_VMState.lastDebugTick = now;
                    if (g_hooks.debugTick != nullptr) g_hooks.debugTick();
                }
            }
            if (VM_DebugBreakHere(frame)) w = VM_STEP_WORD;
        }
        int32_t next = frame->position + (VM_WordHasOperand(w) ? VM_OperandSizeTable[VM_WordTypeA(w)] : 0);
        if (next > frame->codeLength || VM_LacksOperand(w)) {
            VM_FrameErrorEnd(frame, PastEndOrNoOperand(next > frame->codeLength), position);
            return sp;
        }
        frame->position = next;
        sp = VM_HandlerTable[VM_WordOpcode(w)](w, sp, frame->code + position + 4, frame);
        g_VMState.currentFrame = frame;
        if (frame->ending) return sp;
        if (g_VMState.exceptionInFlight != 0) {
            if (g_VMState.exceptionFrame != frame) return sp;
            sp = ResumeAtHandler(frame, sp);
            if (frame->ending) return sp;
        }
    }
}

// What the frame's own code left on its stack when it ended: a value on top
// becomes the result, and everything else is let go. Only a stack the check
// proved is read: a frame that ended on an error, or that an exception
// leaves, keeps its result as it was.
void FinishStack(VMCallFrame* frame, uint8_t* sp, RValue* out, bool unwound) {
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
        // the outermost call. Its top value, when it is one, is the result;
        // the rest may be half consumed and stays as it is.
        int32_t node = shapes.Before(unwound ? frame->position : frame->instructionPosition);
        while (node > 0 && bytes(node) > held)
            node = shapes.nodes[static_cast<size_t>(node)].parent;
        if (node <= 0 || bytes(node) != held || shapes.nodes[static_cast<size_t>(node)].kind != VMTYPE_VARIABLE) return;
        if (out != nullptr) {
            RValue_Release(out);
            *out = VM_Load<RValue>(sp);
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

// Both loops: instructions, then the end of each script call that runs out of
// code, until the frame's own code ends.
void RunFrame(VMCallFrame* frame, RValue* out, bool debug, bool freeLocals) {
    int savedArgCount = VM_ArgCount;
    g_VMState.currentFrame = frame;
    frame->profiling = ProfilerOn();
    uint8_t* sp = frame->stackStart;
    bool unwound = false;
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
        if (frame->abandonedBase != nullptr) ReleaseAbandoned(frame, sp);
        if (frame->callDepth <= 0) break;
        sp = VM_PopFrame(sp, frame);
        unwound = true;
    }
    VM_ArgCount = savedArgCount;
    VM_WithReleaseFrame(frame);
    FinishStack(frame, sp, out, unwound);
    uint8_t* ownedArgs = frame->stack + frame->stackSize - 16 - 16 * static_cast<size_t>(frame->ownedArgCount);
    for (int32_t i = 0; i < frame->ownedArgCount; ++i) {
        RValue arg = VM_Load<RValue>(ownedArgs + 16 * static_cast<size_t>(i));
        RValue_Release(&arg);
    }
    frame->ownedArgCount = 0;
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

void VM_SetStringTable(const char* const* strings, int count) {
    for (RValueString*& record : g_stringRecords)
        record = RValueString_Drop(record);
    g_strings = count > 0 ? strings : nullptr;
    g_stringCount = g_strings != nullptr ? count : 0;
    g_stringRecords.assign(static_cast<size_t>(g_stringCount), nullptr);
}

namespace {

RValueString* VM_StringConstantRecord(int32_t index) {
    if (index < 0 || index >= g_stringCount || g_strings[index] == nullptr) return nullptr;
    RValueString*& record = g_stringRecords[static_cast<size_t>(index)];
    if (record == nullptr) record = RValueString_New(g_strings[index]);
    if (record == nullptr) return nullptr;
    ++record->m_refCount;
    return record;
}

uint32_t VM_PushStringConstant(int32_t index) {
    RValueString* record = VM_StringConstantRecord(index);
    return record != nullptr ? VM_StringHandleNew(record) : 0;
}

}  // namespace

int VM_StringCount() {
    return g_stringCount;
}

const char* VM_String(int index, bool* found) {
    bool inside = index >= 0 && index < g_stringCount;
    if (found != nullptr) *found = inside;
    return inside ? g_strings[index] : nullptr;
}

uint32_t VM_StringHandleNew(RValueString* record) {
    if (record == nullptr) return 0;
    uint32_t handle = g_freeHandle;
    if (handle != 0) {
        g_freeHandle = g_handles[handle - 1].nextFree;
    } else {
        g_handles.push_back({nullptr, 0});
        handle = static_cast<uint32_t>(g_handles.size());
    }
    g_handles[handle - 1] = {record, 0};
    ++g_liveHandles;
    return handle;
}

bool VM_StringHandleValid(uint32_t handle) {
    return handle != 0 && handle <= g_handles.size() && g_handles[handle - 1].record != nullptr;
}

RValueString* VM_StringHandleGet(uint32_t handle) {
    return VM_StringHandleValid(handle) ? g_handles[handle - 1].record : nullptr;
}

RValueString* VM_StringHandleTake(uint32_t handle) {
    if (!VM_StringHandleValid(handle)) return nullptr;
    RValueString* record = g_handles[handle - 1].record;
    g_handles[handle - 1] = {nullptr, g_freeHandle};
    g_freeHandle = handle;
    --g_liveHandles;
    return record;
}

void VM_StringHandleRelease(uint32_t handle) {
    RValueString_Drop(VM_StringHandleTake(handle));
}

int VM_StringHandleCount() {
    return g_liveHandles;
}

void VM_FreeTranslation(VMTranslation* translation) {
    DropTranslation(translation);
}

void VM_CodeChanged() {
    // 0 marks call records made outside the translated loop; the top bit
    // marks light records.
    if ((++g_codeGeneration & kLightRecord) != 0) g_codeGeneration = 1;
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
    g_VMState.objectRuntime = on ? 1 : 0;
}
void VM_SetGameLocalCount(int count) {
    g_VMState.gameLocalCount = count > 0 ? count : 0;
}

namespace {

// The try hook's function id. Finding it by name walks every script and
// builtin, far too slow for every frame that runs: found again only when
// the tables change.
int32_t TryHookFunction() {
    static int builtins = -1;
    static int scripts = -1;
    static int32_t id = -1;
    if (builtins != Builtin_Generation() || scripts != Script_Count()) {
        if (!Builtin_Find("@@try_hook@@", &id)) id = -1;
        builtins = Builtin_Generation();
        scripts = Script_Count();
    }
    return id;
}

}  // namespace

const VMCodeShapes* VM_CodeShapes(VMBuffer* bytecode, const char* name, char* error, size_t errorSize) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    if (bytecode == nullptr) return nullptr;
    const int32_t hook = TryHookFunction();
    // Proven before the object runtime registered its try hook: the
    // handlers are found anew.
    if (bytecode->m_pShapes != nullptr && bytecode->m_pShapes->tryHook == hook) return bytecode->m_pShapes;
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
    Code_SetVMExecute(VM_Execute);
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

void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, QVObjectBase* locals, int argc,
                RValue* args, int flags, QVObjectBase* callee) {
    if (code == nullptr || code->m_pVM == nullptr || code->m_pVM->m_pBuffer == nullptr) return;
    if (argc < 0 || args == nullptr) argc = 0;
    const char* name = code->m_pName != nullptr ? code->m_pName : "";
    if (g_VMState.traceCalls != 0) DebugConsole->Output("script = %s\n", name);
    if (g_VMState.traceListing != 0)
        VM_ListCode(DebugConsole, code->m_pVM->m_pBuffer, code->m_pVM->m_size, name, VM_EngineListNames());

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
    uint8_t* argsAt = frame.stack + size - 16 - 16 * static_cast<size_t>(argc);
    for (int i = 0; i < argc; ++i) {
        RValue copy;
        RValue_CopyNew(&copy, &args[i]);
        VM_Store(argsAt + 16 * static_cast<size_t>(i), &copy, sizeof copy);
    }
    frame.ownedArgCount = argc;
    RValue* savedArgs = VM_Args;
    int savedArgCount = VM_ArgCount;
    VM_Args = reinterpret_cast<RValue*>(argsAt);
    VM_ArgCount = argc;

    VMCallRecord base = {};
    base.callRecordFromEnd = -1;
    base.argsFromEnd = -1;
    // The frame's own arguments lie above its base record, as a call's above
    // its record.
    base.calleeArgCount = argc;
    uint8_t* sp = argsAt - sizeof(VMCallRecord);
    VM_Store(sp, &base, sizeof base);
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

    char refusal[320];
    if (VM_CodeShapes(code->m_pVM, name, refusal, sizeof refusal) == nullptr) {
        frame.instructionPosition = 0;
        VM_FrameErrorEnd(&frame, "%s", refusal);
    }

    if (g_hooks.debuggerAttached != nullptr && g_hooks.debuggerAttached()) {
        VM_RunDebug(&frame, result, false);
    } else {
        VM_Run(&frame, result);
    }

    if (outer != nullptr) outer->inner = nullptr;
    g_VMState.currentFrame = outer;
    VM_Args = savedArgs;
    VM_ArgCount = savedArgCount;
    g_VMState.scopeChainHead = savedScope;
    if (!frame.localsSupplied && frame.locals != nullptr) FreeCallLocals(frame.locals);
    if (--g_VMState.nativeDepth == 0) ReleaseLeftoverHandles();
    // The frame that ran out of native stack has ended: its callers go on.
    if (g_VMState.nativeDepth < g_VMState.nativeOverflowDepth) g_VMState.nativeOverflowDepth = 0;
}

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
    if (VM_CodeShapes(code->m_pVM, code->m_pName, refusal, sizeof refusal) == nullptr) {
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

// The this value and the arguments of a call that never happens: the catch
// or the frame's end that follows abandons them, so they are let go here and
// left undefined.
void ReleaseUncalled(uint8_t* self, int argc) {
    for (int i = 0; i <= argc; ++i)
        ReleaseValueAt(self + 16 * static_cast<size_t>(i));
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
    if (g_hooks.debuggerAttached != nullptr && g_hooks.debuggerAttached()) return VM_ARGUMENTS_OBJECT;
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

// ---- Branches ----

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
