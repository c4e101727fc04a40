// What the interpreter's files share: its state, the records of translated
// code, the fast paths' helpers that more than one loop runs inline, and
// the declarations of what one file defines for another. Only
// src/script/interpreter*.cpp and vm_string_handles.cpp include it.
#pragma once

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

// The interpreter's files share these definitions under vm_internal; only
// they include this header, and they use the names unqualified.
namespace vm_internal {}
using namespace vm_internal;  // NOLINT(google-build-using-namespace)

// The error of an instruction that unchecked code cuts short: by the end of
// the code, or by a word without the operand its handler reads.
#define PastEndOrNoOperand(pastEnd) \
    ((pastEnd) ? "instruction at 0x%08x runs past the end of the code" : "instruction at 0x%08x lacks its operand")

namespace vm_internal {

extern VMHooks g_hooks;
extern VMObjectRuntimeHooks g_objectHooks;
extern int g_stringCount;

struct StringHandle {
    RValueString* record;
    uint32_t nextFree;  // handle of the next free entry, 0 at the end
};

extern std::vector<StringHandle> g_handles;
constexpr int kBranchPumpMask = 4095;

inline void ReleaseValueAt(uint8_t* at) {
    RValue value = VM_Load<RValue>(at);
    RValue_Release(&value);
    VM_Store(at, &value, sizeof value);
}

inline void SetReal(RValue* value, double d) {
    RValue_InitReal(value, d);
}

void FreeOwnedArguments(QVObjectBase* locals);

inline void FreeCallLocals(QVObjectBase* locals) {
    FreeOwnedArguments(locals);
    QVObjectBase_Free(locals);
}

// Call records are 8-aligned: they sit below arguments that are aligned
// before a call, and their size is a multiple of 8.
inline VMCallRecord* RecordAt(uint8_t* at) {
    return std::launder(reinterpret_cast<VMCallRecord*>(at));
}

void ReleaseLeftoverHandles();
void ResumeArguments(VMCallFrame* frame);

// The catch's value on the stack holds its own reference: the program
// releases it, and the exception state keeps its copy for a finally's
// rethrow until the next throw or reset releases that.
inline void StoreCaughtValue(uint8_t* sp) {
    RValue caught;
    RValue_CopyNew(&caught, &g_VMState.exceptionValue);
    VM_Store(sp, &caught, sizeof caught);
}

VM_NOINLINE void ReleaseAbandoned(VMCallFrame* frame, uint8_t* sp);
VM_NOINLINE void ReleaseFailedLevel(VMBuffer* bytecode, int32_t position, uint8_t* base, uint8_t* sp, RValue* result);
VM_NOINLINE uint8_t* ResumeAtHandler(VMCallFrame* frame, uint8_t* sp);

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

// The same record as a counted reference without a handle; null as above.
RValueString* VM_StringConstantRecord(int32_t index);
extern bool g_fastPaths;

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

// An argument-scope reference of the running call's own level to one of its
// arguments by number (the low byte of ref), with no index.
VM_INLINE bool IsDirectArgumentRef(uint32_t w, uint32_t ref) {
    return (ref & (VMREF_SCOPE_IN_WORD | VMREF_INSTANCE_SCOPE | VMREF_NO_INDEX)) ==
               (VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX) &&
           VM_WordLow16(w) == VM_SCOPE_ARGUMENT && ((ref >> 8) & 0xffu) == 0;
}

// Argument n of the arguments a call's locals keep in their first slot: an
// element store of their own, or an arguments object's; null when there is
// no such element.
VM_INLINE RValue* ArgumentElement(const RValue& arguments, uint32_t n) {
    if (arguments.kind != VALUE_OBJECT || arguments.pObj == nullptr) return nullptr;
    if (arguments.flags != VM_ARGUMENT_ELEMENTS_FLAGS && arguments.pObj->m_slotCount < 2) return nullptr;
    const RValue& store = arguments.flags == VM_ARGUMENT_ELEMENTS_FLAGS ? arguments : arguments.pObj->m_slots[1];
    if (store.kind != VALUE_OBJECT || store.pObj == nullptr || n >= static_cast<uint32_t>(store.pObj->m_slotCount))
        return nullptr;
    return &store.pObj->m_slots[n];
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

// ---- Property references (scope -9) on plain objects ----
//
// The forms of push.v and pop.v.v of a property that the switch loop's fast
// paths and the translated loop run in place: each does exactly what the
// instruction's handler does for the case, or declines.

// The bound of a property read's walk along the prototype chain, as the
// read's whole way bounds it.
constexpr int kPropertyChainLimit = 4096;

// What one object of a property read's chain answers for the property.
enum class PropertyLookup { kFound, kAbsent, kUndecided };

// The own cell of property id on a plain object: its slot when the slot is
// set and no named entry of the name stands beside it (a read and the
// write's check would find that entry first), else its named entry when
// that holds a number, a bool, a string or an object (what every
// own-property routine answers with as it is). kAbsent when the object
// holds neither; kUndecided sends the instruction its whole way
// (accessors, conversions of other values, objects of other kinds). The
// name and its hash are looked up on first need, once for a whole chain.
VM_INLINE PropertyLookup OwnPropertyCell(QVObjectBase* object, int32_t id, const char*& name, uint32_t& hash,
                                         RValue** cell) {
    if (object->m_objectKind != QVOBJECT_PLAIN || object->m_slots == nullptr) return PropertyLookup::kUndecided;
    const uint32_t n = static_cast<uint32_t>(id) - static_cast<uint32_t>(VM_VARIABLE_USER_BASE);
    RValue* slot = n < static_cast<uint32_t>(object->m_slotCount) ? &object->m_slots[n] : nullptr;
    if (slot != nullptr && slot->kind == VALUE_UNSET) slot = nullptr;
    CVariableListNode* node = nullptr;
    if (object->m_pVariables != nullptr && object->m_pVariables->Count() > 0) {
        if (name == nullptr) name = Variable_GetPropertyName(id, &hash);
        node = object->m_pVariables->Find(name, hash);
    }
    if (node == nullptr) {
        *cell = slot;
        return slot != nullptr ? PropertyLookup::kFound : PropertyLookup::kAbsent;
    }
    if (slot != nullptr) return PropertyLookup::kUndecided;
    const uint32_t kind = node->m_value.kind & KIND_MASK;
    if (!IsPlain(kind) && kind != VALUE_INT32 && kind != VALUE_STRING && kind != VALUE_OBJECT)
        return PropertyLookup::kUndecided;
    *cell = &node->m_value;
    return PropertyLookup::kFound;
}

// The object a property reference (scope -9, no index) reads, held by the
// value at `at`: null for any other reference or value.
VM_INLINE QVObjectBase* PropertyHolder(uint32_t w, uint32_t ref, const uint8_t* at) {
    if ((ref & (VMREF_SCOPE_IN_WORD | VMREF_INSTANCE_SCOPE | VMREF_NO_INDEX)) !=
            (VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX) ||
        VM_WordLow16(w) != VM_SCOPE_PROPERTY)
        return nullptr;
    const RValue holder = VM_Load<RValue>(at);
    return holder.kind == VALUE_OBJECT ? holder.pObj : nullptr;
}

// The own cell of a property reference on the plain object held by the
// value at `at` (see OwnPropertyCell); null sends the instruction its whole
// way.
VM_INLINE RValue* OwnPropertySlot(uint32_t w, uint32_t ref, const uint8_t* at) {
    QVObjectBase* object = PropertyHolder(w, ref, at);
    if (object == nullptr) return nullptr;
    const char* name = nullptr;
    uint32_t hash = 0;
    RValue* cell = nullptr;
    const int32_t id = static_cast<int32_t>(ref & VMREF_ID_MASK);
    return OwnPropertyCell(object, id, name, hash, &cell) == PropertyLookup::kFound ? cell : nullptr;
}

// The cell a read of a property reference finds: the first object of the
// prototype chain that holds the property, as the read's whole way walks
// it, while every object on the way answers plainly; else null.
VM_INLINE RValue* ChainPropertySlot(uint32_t w, uint32_t ref, const uint8_t* at) {
    QVObjectBase* object = PropertyHolder(w, ref, at);
    const char* name = nullptr;
    uint32_t hash = 0;
    const int32_t id = static_cast<int32_t>(ref & VMREF_ID_MASK);
    for (int depth = 0; object != nullptr && depth < kPropertyChainLimit; ++depth) {
        RValue* cell = nullptr;
        switch (OwnPropertyCell(object, id, name, hash, &cell)) {
            case PropertyLookup::kFound:
                return cell;
            case PropertyLookup::kUndecided:
                return nullptr;
            case PropertyLookup::kAbsent:
                break;
        }
        object = JS_PrototypeOf(object);
    }
    return nullptr;
}

// push.v of a property reference whose object value lies at sp (16 bytes
// there): the value gives way to the property's (objects hold no counted
// reference). False, changing nothing, for anything the handler must do
// (an accessor's getter among them).
VM_INLINE bool PushPropertyInPlace(uint32_t w, uint32_t ref, uint8_t* sp) {
    const RValue* property = ChainPropertySlot(w, ref, sp);
    if (property == nullptr) return false;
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

// pop.v.v into a property reference, the object value at sp and the value
// stored below it (32 bytes): an own data slot that may be written (so the
// write's checks pass), old and new values holding nothing but maybe a
// string, is written where it lies and keeps its flags. The caller drops
// the 32 bytes; false, changing nothing, leaves it to the handler.
VM_INLINE bool PopPropertyInPlace(uint32_t w, uint32_t ref, uint8_t* sp) {
    RValue* property = OwnPropertySlot(w, ref, sp);
    if (property == nullptr) return false;
    RValue value = VM_Load<RValue>(sp + 16);
    // An object there may be an accessor, whose setter runs instead.
    const uint32_t old = property->kind & KIND_MASK;
    const bool oldPlain =
        IsPlain(old) || old == VALUE_UNDEFINED || old == VALUE_INT32 || old == VALUE_NULL || old == VALUE_STRING;
    if ((property->flags & RVFLAG_WRITABLE) == 0 || (!IsPlain(value.kind) && value.kind != VALUE_STRING) || !oldPlain)
        return false;
    if (old == VALUE_STRING) RValueString_Drop(property->pRefString);
    value.flags = property->flags;
    *property = value;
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

uint8_t* RunInstructionsSwitch(VMCallFrame* frame, uint8_t* sp);
uint8_t* CallBuiltin(int32_t index, int argc, uint8_t* sp, VMCallFrame* frame);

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
    TK_RET_V,            // ret.v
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
    TK_PROP_PUSH,         // push.v of a property (scope -9) of the object value on top
    TK_PROP_POP,          // pop.v.v into a property (scope -9) of the object value on top
    TK_PUSH_ARGUMENT,     // push.v of argument a of the running call (scope -13)
    TK_PUSH_REAL,         // push.e / push.i; conv.i.v: a constant as a real value
    TK_RET_READ,          // push.v of a variable; ret.v
    TK_RET_SUM,           // add.v.v; ret.v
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
    uint32_t b;      // slot number written, or string-table index; for
                     // TK_CALL_BUILTIN the word of the popz.v at target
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

}  // namespace vm_internal

// What a script call found for its callee, valid while the code generation
// is the one it was found in: the script table, its code records and their
// translations change only with a new generation.
struct VMCallSite {
    CCode* callee;
    const VMTranslation* form;
    const VMTranslation* owner;  // the translation holding the call
    uint32_t generation;         // 0: not looked up yet
    // The object runtime is on and the callee may read its first local:
    // the call fills it as the raw way's does (no callee object for call.i).
    bool fillsCalleeSlot;
};

struct VMTranslation {
    const uint8_t* code;
    int32_t length;
    uint32_t generation;
    std::vector<VMTOp> ops;         // one per word position
    const VMTOp* first;             // ops.data()
    std::vector<VMCallSite> sites;  // one per script call, never resized
    // False when no record reads a variable slot (code that only steps an
    // instance's built-in fields, pushes constants and branches): entering
    // it then loads none of the slot bases.
    bool readsSlots;
};

namespace vm_internal {

extern uint32_t g_codeGeneration;
// The flags of the callee object a call's first local holds with the object
// runtime.
constexpr uint32_t kCalleeFlags = RVFLAG_ENUMERABLE | RVFLAG_WRITABLE;
// A TK_ADDK record whose next record is a script call (its flags).
constexpr uint8_t kScriptCallFollows = 4;
// A float field without a flag byte (b of its records).
constexpr uint32_t kNoFlag = 0xffffffffu;

VM_INLINE VMCallSite* SiteOf(const VMTOp* op) {
    VMCallSite* site;
    memcpy(&site, &op->a, sizeof site);
    return site;
}

VM_NOINLINE const VMTOp* Retranslate(VMCallFrame* frame);

// The translation of the frame's running blob: valid while it was made from
// the very words the frame runs and no breakpoint changed code since.
VM_INLINE const VMTranslation* TranslationOf(VMCallFrame* frame) {
    VMBuffer* buffer = frame->bytecode;
    VMTranslation* t = buffer != nullptr ? buffer->m_pTranslation : nullptr;
    if (t != nullptr && t->code == frame->code && t->length == frame->codeLength && t->generation == g_codeGeneration)
        return t;
    return Retranslate(frame) != nullptr ? frame->bytecode->m_pTranslation : nullptr;
}

VM_NOINLINE bool FillSite(VMCallSite* site, int32_t index);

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

extern LocalsBin g_localsBins[kLocalsBinSlots + 1];

VM_INLINE QVObjectBase* TakeLocals(int32_t slotCount) {
    if (slotCount <= kLocalsBinSlots && g_localsBins[slotCount].count > 0) {
        LocalsBin& bin = g_localsBins[slotCount];
        QVObjectBase* object = bin.objects[--bin.count];
        GCTable_Add(object);
        return object;
    }
    return QVObjectBase_New(slotCount);
}

// The try hook's function id, with the table sizes it was found for.
// Finding it by name walks every script and builtin, far too slow for every
// frame that runs: found again only when the tables change.
struct TryHookCache {
    int builtins = -1;
    int scripts = -1;
    int32_t id = -1;
};
extern TryHookCache g_tryHook;
VM_NOINLINE int32_t FindTryHook();

VM_INLINE int32_t TryHookFunction() {
    if (g_tryHook.builtins != Builtin_Generation() || g_tryHook.scripts != Script_Count()) return FindTryHook();
    return g_tryHook.id;
}

// The proven stacks of a blob when it has them for the present try hook,
// else null (VM_CodeShapes then proves it): what every run asks first.
VM_INLINE const VMCodeShapes* CurrentShapes(const VMBuffer* bytecode) {
    const VMCodeShapes* shapes = bytecode->m_pShapes;
    return shapes != nullptr && shapes->tryHook == TryHookFunction() ? shapes : nullptr;
}

VM_NOINLINE void RetireLocals(QVObjectBase* object);
VM_NOINLINE void ReleaseArgumentSlots(uint8_t* at, const uint8_t* end);
VM_NOINLINE bool RawStep(VMCallFrame* frame, uint8_t*& sp, int32_t pos);
template <bool kGoto>
uint8_t* RunTranslated(VMCallFrame* frame, uint8_t* sp);
uint8_t* RunInstructionsDebug(VMCallFrame* frame, uint8_t* sp);
void FinishStack(VMCallFrame* frame, uint8_t* sp, RValue* out, bool unwound, bool searched);

inline uint32_t VM_PushStringConstant(int32_t index) {
    RValueString* record = VM_StringConstantRecord(index);
    return record != nullptr ? VM_StringHandleNew(record) : 0;
}

// The this value and the arguments of a call that never happens: the catch
// or the frame's end that follows abandons them, so they are let go here and
// left undefined.
inline void ReleaseUncalled(uint8_t* self, int argc) {
    for (int i = 0; i <= argc; ++i)
        ReleaseValueAt(self + 16 * static_cast<size_t>(i));
}

}  // namespace vm_internal
