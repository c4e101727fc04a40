// The translator: each blob's words turned into one record per word
// position, with the idioms compilers emit fused, and the call sites and
// code generations that keep translations current.
#include "script/interpreter_internal.h"

namespace vm_internal {

uint32_t g_codeGeneration = 1;

}  // namespace vm_internal

namespace {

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

// ret.v, alone (TK_RET_V), after a variable read (TK_RET_READ) or after
// the sum of the two values on top (TK_RET_SUM).
VM_INLINE bool IsReturnValue(uint32_t w) {
    return VM_WordTopByte(w) == 0x9cu && VM_WordTypeA(w) == VMTYPE_VARIABLE;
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

    // push.v (or, storing, pop.v.v of a value) of a property reference:
    // scope -9 in the word, no index; *ref receives the reference.
    bool PropertyAccess(int32_t at, bool store, uint32_t* ref) const {
        uint32_t w = 0;
        if (!WordAndOperand(at, &w, ref)) return false;
        const bool shape =
            store ? (w >> 16) == 0x4555u : VM_WordTopByte(w) == 0xc0u && VM_WordTypeA(w) == VMTYPE_VARIABLE;
        constexpr uint32_t kBits = VMREF_SCOPE_IN_WORD | VMREF_INSTANCE_SCOPE | VMREF_NO_INDEX;
        return shape && (*ref & kBits) == (VMREF_SCOPE_IN_WORD | VMREF_NO_INDEX) &&
               VM_WordLow16(w) == VM_SCOPE_PROPERTY;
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

    // push.v of one of the running call's own arguments by number.
    bool DirectArgumentRead(int32_t at, uint32_t* n) const {
        uint32_t w = 0;
        uint32_t ref = 0;
        if (!WordAndOperand(at, &w, &ref) || VM_WordTopByte(w) != 0xc0u || VM_WordTypeA(w) != VMTYPE_VARIABLE ||
            !IsDirectArgumentRef(w, ref))
            return false;
        *n = ref & 0xffu;
        return true;
    }

    // conv.i.v, which makes a pushed integer a real value.
    bool IsIntegerValue(int32_t at) const { return Word(at) == 0x07520000u; }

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
            op->kind = TK_RET_READ;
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
        if (DirectArgumentRead(p, &n)) {
            op->kind = TK_PUSH_ARGUMENT;
            op->a = n;
            op->next = p + 8;
            return;
        }
        uint32_t ref = 0;
        if (PropertyAccess(p, false, &ref)) {
            op->kind = TK_PROP_PUSH;
            op->a = ref;
            op->next = p + 8;
            return;
        }
        if (Constant(p, &k, &after)) {
            op->kind = TK_PUSH_INT;
            op->k = k;
            op->next = after;
            if (IsIntegerValue(after)) {
                op->kind = TK_PUSH_REAL;
                op->next = after + 4;
            }
            return;
        }
        uint32_t head = w >> 16;
        uint8_t dst = 0;
        if (head == 0x4555u) {
            if (ValueStore(p, false, &dst, &n)) {
                op->kind = TK_POP_SLOT;
            } else if (ValueStore(p, true, &dst, &n)) {
                op->kind = TK_POP_ELEMENT;
            } else if (PropertyAccess(p, true, &ref)) {
                op->kind = TK_PROP_POP;
                op->a = ref;
                op->next = p + 8;
                return;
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
                        // The popz.v's word, checked at the call.
                        op->b = next;
                    }
                }
                return;
            }
            default:
                break;
        }
        // The sum of the two values on top, returned.
        if (w == 0x0c550000u && IsReturnValue(Word(p + 4))) {
            op->kind = TK_RET_SUM;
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

// Whether a record of the kind may read the loop's variable slots. Kinds
// not named here count as reading them.
bool ReadsSlots(uint8_t kind) {
    switch (kind) {
        case TK_RAW:
        case TK_PUSH_INT:
        case TK_PUSH_REAL:
        case TK_PUSH_STRING:
        case TK_BRANCH:
        case TK_BRANCH_TRUE:
        case TK_BRANCH_FALSE:
        case TK_FIELD_PUSH:
        case TK_FIELD_ADDK:
        case TK_FIELD_ADDK_STORE:
        case TK_FIELD_CMP_BRANCH:
            return false;
        default:
            return true;
    }
}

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
    translation->sites.assign(calls, VMCallSite{nullptr, nullptr, translation, 0, false});
    VMCallSite* site = translation->sites.data();
    for (VMTOp& op : translation->ops) {
        if (op.kind != TK_CALL_SCRIPT) continue;
        static_assert(offsetof(VMTOp, b) == offsetof(VMTOp, a) + 4 && offsetof(VMTOp, a) % 8 == 0,
                      "a call's site pointer fills a and b");
        memcpy(&op.a, &site, sizeof site);
        ++site;
    }
    translation->readsSlots = false;
    for (const VMTOp& op : translation->ops)
        translation->readsSlots |= ReadsSlots(op.kind);
    translation->first = translation->ops.data();
    return translation;
}

// A translation goes only with a new code generation when it is still of the
// current one: call sites may hold it.
void DropTranslation(VMTranslation* translation) {
    if (translation != nullptr && translation->generation == g_codeGeneration) VM_CodeChanged();
    delete translation;
}

}  // namespace

namespace vm_internal {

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

}  // namespace vm_internal

namespace {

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

}  // namespace

namespace vm_internal {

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
    // With the object runtime a call's first local holds what the callee is
    // called for, which only code that may read it gets.
    site->fillsCalleeSlot =
        g_VMState.objectRuntime != 0 && callee->m_localsCount > 0 && VM_CodeArgumentsUse(callee) != VM_ARGUMENTS_NONE;
    site->generation = g_codeGeneration;
    return true;
}

}  // namespace vm_internal

void VM_FreeTranslation(VMTranslation* translation) {
    DropTranslation(translation);
}

void VM_CodeChanged() {
    // 0 marks call records made outside the translated loop; the top bit
    // marks light records.
    if ((++g_codeGeneration & kLightRecord) != 0) g_codeGeneration = 1;
}
