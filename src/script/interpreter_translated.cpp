// The loop that runs translated code, with its light call records.
#include "script/interpreter_internal.h"

namespace {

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

}  // namespace

namespace vm_internal {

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
        VM_T_LABEL(raw),           VM_T_LABEL(push_int),      VM_T_LABEL(push_value),      VM_T_LABEL(push_value_int),
        VM_T_LABEL(pop_slot),      VM_T_LABEL(pop_element),   VM_T_LABEL(cmp_lt),          VM_T_LABEL(cmp_le),
        VM_T_LABEL(cmp_eq),        VM_T_LABEL(cmp_ne),        VM_T_LABEL(cmp_ge),          VM_T_LABEL(cmp_gt),
        VM_T_LABEL(addk),          VM_T_LABEL(addk_store),    VM_T_LABEL(branch),          VM_T_LABEL(branch_true),
        VM_T_LABEL(branch_false),  VM_T_LABEL(push_string),   VM_T_LABEL(add_vv),          VM_T_LABEL(sub_vv),
        VM_T_LABEL(mul_vv),        VM_T_LABEL(popz_v),        VM_T_LABEL(set_element),     VM_T_LABEL(call_script),
        VM_T_LABEL(call_builtin),  VM_T_LABEL(popenv),        VM_T_LABEL(ret_v),           VM_T_LABEL(arith_store),
        VM_T_LABEL(join_store),    VM_T_LABEL(push_element),  VM_T_LABEL(push_element_at), VM_T_LABEL(push_index2),
        VM_T_LABEL(arith_element), VM_T_LABEL(step_lt),       VM_T_LABEL(step_le),         VM_T_LABEL(step_eq),
        VM_T_LABEL(step_ne),       VM_T_LABEL(step_ge),       VM_T_LABEL(step_gt),         VM_T_LABEL(field_push),
        VM_T_LABEL(field_addk),    VM_T_LABEL(field_store),   VM_T_LABEL(field_cmp),       VM_T_LABEL(prop_push),
        VM_T_LABEL(prop_pop),      VM_T_LABEL(push_argument), VM_T_LABEL(push_real),       VM_T_LABEL(ret_read),
        VM_T_LABEL(ret_sum),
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
    // The value a return hands its caller.
    RValue returned;
    // Calls and returns made here leave the frame's code fields and VM_Args
    // stale (see SyncFrame).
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

// Code whose records read no variable slot gets none: a count of 0 sends any
// record that would read one the raw way.
#define VM_T_RELOAD()                                                                                      \
    do {                                                                                                   \
        code = frame->code;                                                                                \
        length = static_cast<uint32_t>(frame->codeLength);                                                 \
        const VMTranslation* form = TranslationOf(frame);                                                  \
        ops = form != nullptr ? form->first : nullptr;                                                     \
        if (form != nullptr && form->readsSlots) {                                                         \
            LoadSlots(frame->locals, &bases[TS_LOCAL], &counts[TS_LOCAL]);                                 \
            LoadSlots(frame->self != nullptr ? Instance_Object(frame->self) : nullptr, &bases[TS_SELF],    \
                      &counts[TS_SELF]);                                                                   \
            LoadSlots(frame->other != nullptr ? Instance_Object(frame->other) : nullptr, &bases[TS_OTHER], \
                      &counts[TS_OTHER]);                                                                  \
            LoadSlots(Variable_GlobalObject(), &bases[TS_GLOBAL], &counts[TS_GLOBAL]);                     \
        } else {                                                                                           \
            counts[TS_LOCAL] = counts[TS_SELF] = counts[TS_OTHER] = counts[TS_GLOBAL] = 0;                 \
        }                                                                                                  \
        VM_T_RELOAD_STACK();                                                                               \
        /* A position outside the code runs the raw way, which ends there. */                              \
        if (static_cast<uint32_t>(pos) > length) ops = nullptr;                                            \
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
        case TK_PROP_PUSH:
            goto t_prop_push;
        case TK_PROP_POP:
            goto t_prop_pop;
        case TK_PUSH_ARGUMENT:
            goto t_push_argument;
        case TK_PUSH_REAL:
            goto t_push_real;
        case TK_RET_READ:
            goto t_ret_read;
        case TK_RET_SUM:
            goto t_ret_sum;
        default:
            goto t_raw;
    }

t_raw:
raw_step : {
    VM_T_SYNC();
    g_VMState.branchCounter = branches;
    // The end of the code, where every run of the level ends, as the raw
    // step would end it.
    if (static_cast<uint32_t>(pos) >= static_cast<uint32_t>(frame->codeLength)) {
        frame->position = pos;
        return sp;
    }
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
    if (!CopyPlainOrString(*v, &copy)) {
        // An object holds no counted reference: a local or self variable
        // holding one is copied as the raw step's push copies it.
        if ((v->kind & KIND_MASK) != VALUE_OBJECT || (op->src != TS_LOCAL && op->src != TS_SELF)) goto t_raw;
        copy = *v;
        copy.flags &= ~(RVFLAG_ARRAY_OWNER | RVFLAG_OWNS_POINTER);
    }
    sp -= 16;
    VM_Store(sp, &copy, sizeof copy);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

// An argument of a function called through its value, read from the
// element store or arguments object its locals keep; anything but a plain
// value or a string is copied the raw way.
t_push_argument : {
    VM_T_CHECK();
    if (counts[TS_LOCAL] < 1) goto t_raw;
    const RValue* v = ArgumentElement(bases[TS_LOCAL][0], op->a);
    RValue copy;
    if (v == nullptr || !CopyPlainOrString(*v, &copy)) goto t_raw;
    sp -= 16;
    VM_Store(sp, &copy, sizeof copy);
    pos = op->next;
    VM_T_AFTER_PUSH();
    VM_T_NEXT();
}

t_push_real : {
    VM_T_CHECK();
    RValue value;
    RValue_InitReal(&value, op->k);
    sp -= 16;
    VM_Store(sp, &value, sizeof value);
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
    // An object holds no counted reference: a local takes it as the raw
    // step's assignment does, without any claim of ownership.
    if (!IsPlain(value.kind) && value.kind != VALUE_STRING && (value.kind != VALUE_OBJECT || op->dst != TS_LOCAL))
        goto t_raw;
    if (slot->kind == VALUE_STRING) {
        RValueString_Drop(slot->pRefString);
    } else if (!HoldsNothing(slot->kind)) {
        goto t_raw;
    }
    value.flags &= ~(RVFLAG_ARRAY_OWNER | RVFLAG_OWNS_POINTER);
    *slot = value;
    sp += 16;
    pos = op->next;
    VM_T_NEXT();
}

// A property of the plain object whose value is on top, read along its
// prototype chain or written in its own slot, as the raw step's fast paths
// run it; anything else runs the raw way.
t_prop_push : {
    VM_T_CHECK();
    if (!(static_cast<size_t>(stackLimit - sp) >= 16 && sp <= stackLimit)) goto t_raw;
    if (!PushPropertyInPlace(op->word, op->a, sp)) goto t_raw;
    pos = op->next;
    VM_T_NEXT();
}

t_prop_pop : {
    VM_T_CHECK();
    if (!(static_cast<size_t>(stackLimit - sp) >= 32 && sp <= stackLimit)) goto t_raw;
    if (!PopPropertyInPlace(op->word, op->a, sp)) goto t_raw;
    sp += 32;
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
    const int argc = op->k;
    // Arguments outside the running level run the raw way, which reports them.
    if (sp + 16 * static_cast<size_t>(argc) > stackLimit) goto t_raw;
    VM_T_SYNC();
    frame->instructionPosition = pos;
    frame->position = op->next;
    g_VMState.branchCounter = branches;
    // The common call, made here: arguments aligned as values, nothing
    // profiled or traced, a routine present. Everything else goes through
    // CallBuiltin.
    BuiltinFunction* const entry = Builtin_Entry(static_cast<int32_t>(op->a));
    TRoutine routine = nullptr;
    if ((reinterpret_cast<uintptr_t>(sp) & 7) != 0 || g_VMState.traceCalls != 0 || frame->profiling ||
        entry == nullptr || (routine = entry->routine) == nullptr) {
        sp = VM_GrowStack(CallBuiltin(static_cast<int32_t>(op->a), argc, sp, frame), frame);
        goto builtin_returned;
    }
    const uint32_t generation = g_codeGeneration;
    QVObjectBase* const locals = frame->locals;
    CInstance* const self = frame->self;
    CInstance* const other = frame->other;
    auto* const args = reinterpret_cast<RValue*>(sp);
    Builtin_Current = entry;
    RValue result;
    SetReal(&result, 0.0);
    CallStackEntry onChain{g_VMState.callStack, entry, -1};
    g_VMState.callStack = &onChain;
    routine(result, self, other, argc, args);
    g_VMState.currentFrame = frame;
    g_VMState.callStack = onChain.next;
    if (g_VMState.exceptionInFlight != 0) {
        // The arguments go either way: a catch abandons the stack below it.
        for (int i = 0; i < argc; ++i)
            RValue_Release(&args[i]);
        RValue_Release(&result);
        goto builtin_returned;
    }
    {
        // The arguments' slots are popped (the last one takes the result):
        // only what they hold is let go. Mostly they are numbers, whose kind
        // is 0: the kinds are ored together, and only where any is not a
        // number is each looked at.
        uint8_t* const argsEnd = sp + 16 * static_cast<size_t>(argc);
        uint32_t kinds = 0;
        for (uint8_t* at = sp; at != argsEnd; at += 16)
            kinds |= VM_Load<uint32_t>(at + 12);
        static_assert(VALUE_REAL == 0, "a number's kind adds no bits");
        if ((kinds & KIND_MASK) != 0) ReleaseArgumentSlots(sp, argsEnd);
        sp = argsEnd - 16;
    }
    branches = g_VMState.branchCounter;
    // A routine that ran no code of this frame's, changed no code, left the
    // frame's self, other and locals as they were and did not end it leaves
    // the loop's view of them as it was, the stack and the arguments
    // included: only code of this frame moves them.
    if (frame->position == op->next && generation == g_codeGeneration && frame->locals == locals &&
        frame->self == self && frame->other == other && !frame->ending) {
        pos = op->next;
        // The popz.v after the call, checked as its own record would be
        // (b holds its word): the result is never stored.
        if (op->flags != 0 && VM_ReadWord(code + op->target) == op->b) {
            if (!HoldsNothing(result.kind)) RValue_Release(&result);
            sp += 16;
            pos = op->target + 4;
            VM_T_NEXT();
        }
        VM_Store(sp, &result, sizeof result);
        VM_T_AFTER_PUSH();
        VM_T_NEXT();
    }
    VM_Store(sp, &result, sizeof result);
    if (frame->ending) return sp;
    goto builtin_reload;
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
    // stack run the raw way, as do calls that trace or profile (asked here
    // rather than on entry: most code makes no script call).
    if (g_VMState.traceCalls != 0 || frame->profiling) goto t_raw;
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
        if (site->fillsCalleeSlot) {
            RValue& slot = calleeLocals->m_slots[0];
            slot.pObj = nullptr;
            slot.flags = kCalleeFlags;
            slot.kind = VALUE_OBJECT;
        }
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

// The value to return, made the way the instructions before ret.v make it
// (each kind its own record, so that no test of the way is left for the
// return); from there on the record stands for the ret.v alone (pos is the
// ret.v's). Each way checks that the value lies inside the running level.
// The value is written to its slot at sp only where the return leaves the
// loop's way: read back at once, a value just written in parts would wait
// for the writes to reach the cache.
t_ret_read : {
    VM_T_CHECK();
    const RValue* v = VM_T_SOURCE(op->src, op->a);
    if (v == nullptr || sp > stackLimit || !CopyPlainOrString(*v, &returned)) goto t_raw;
    sp -= 16;
    pos = op->target;
    goto t_return;
}

t_ret_sum : {
    VM_T_CHECK();
    if (sp + 32 > stackLimit || VM_Load<uint32_t>(sp + 12) != VALUE_REAL || VM_Load<uint32_t>(sp + 28) != VALUE_REAL)
        goto t_raw;
    RValue_InitReal(&returned, VM_Load<double>(sp + 16) + VM_Load<double>(sp));
    sp += 16;
    pos = op->target;
    goto t_return;
}

t_ret_v : {
    VM_T_CHECK();
    if (sp + 16 > stackLimit) goto t_raw;
    returned = VM_Load<RValue>(sp);
}

t_return : {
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
        VM_Store(sp, &returned, sizeof returned);
        if (frame->callDepth <= 0) {
            // The frame's own code returns (a function called from native
            // code, mostly): the value stays on top for the frame's end to
            // take, as ret.v's handler leaves it.
            VM_T_SYNC();
            g_VMState.branchCounter = branches;
            frame->instructionPosition = pos;
            frame->position = frame->codeLength;
            // Low bit 1: the frame's stack ends in a ret's value.
            frame->endPosition = pos | 1;
            return sp;
        }
        VM_T_SYNC();
        frame->instructionPosition = pos;
        sp = ReturnToCaller(frame, returned);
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
        uint8_t* held = args;
        while (held != argsEnd && (VM_Load<uint32_t>(held + 12) & KIND_MASK) - VALUE_STRING > VALUE_PTR - VALUE_STRING)
            held += 16;
        if (held != argsEnd) ReleaseArgumentSlots(held, argsEnd);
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
        VM_Store(sp, &returned, sizeof returned);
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

template uint8_t* RunTranslated<true>(VMCallFrame* frame, uint8_t* sp);
template uint8_t* RunTranslated<false>(VMCallFrame* frame, uint8_t* sp);

}  // namespace vm_internal
