/*
 * Checks a piece of bytecode without running it, names its instructions and types, and maps code
 * positions back to source lines. VM_CheckCode drives two checkers in a fixed order: CodeChecker
 * walks the words in sequence and tests operands, table indices and branch targets, then
 * ShapeChecker follows the paths from the start and works out which slots lie on the stack at the
 * instructions it reaches. The second reads operands relying on the first one's tests, so it must
 * not run alone. Both stop at the first failure and put one text into the caller's buffer.
 */
#include "script/bytecode.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "script/code.h"

// Indexed by the four-bit type code. The two tables differ where the code holds just a reference:
// a variable takes 4 bytes in the code and 16 on the stack. A debugger string has no stack size
// here; it is pushed as a string slot.
const uint8_t VM_OperandSizeTable[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t VM_StackSlotSizeTable[16] = {8, 4, 4, 8, 4, 16, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

struct FormNames {
    const char* names[256];
    // All 256 names start as "unknown", then opcodes.def overwrites those of the forms that exist.
    // CodeChecker::Run compares with that text to refuse a word, so no real form may bear it.
    constexpr FormNames() : names() {
        for (auto& n : names)
            n = "unknown";
#define VM_FORM(topByte, name) names[topByte] = name;
#include "script/opcodes.def"
    }
};
constexpr FormNames kFormNames;

const char* const kTypeSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", "", "", "", "", "", "", "", ".e"};

// Engine text is UTF-8 with 16-bit code points: a lead byte below 0x80 is a
// whole character, one with bit 5 set starts three bytes, any other two. A
// sequence cut short by the terminating NUL ends at the NUL.
uint32_t DecodeChar(const char*& p) {
    // The bytes e2 82 ac give 2, then 0x82, then 0x20ac. The caller must not stand on the NUL,
    // since p moves on whatever the byte is.
    auto lead = static_cast<unsigned char>(*p);
    ++p;
    if (lead < 0x80) return lead;
    int extra = (lead & 0x20) != 0 ? 2 : 1;
    uint32_t c = (extra == 2) ? (lead & 15u) : (lead & 31u);
    for (int i = 0; i < extra && *p != '\0'; ++i, ++p)
        c = (c << 6) | (static_cast<unsigned char>(*p) & 63u);
    return c & 0xffffu;
}

int EncodeChar(uint32_t c, char* out) {
    // Needs room for 3 bytes in `out` and a code point of at most 0xffff, which DecodeChar
    // guarantees; 0x20ac goes back to e2 82 ac. No terminator is written.
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xc0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 63));
        return 2;
    }
    out[0] = static_cast<char>(0xe0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 63));
    out[2] = static_cast<char>(0x80 | (c & 63));
    return 3;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Bytes of operand that the handler of a form reads; the word must carry at
// least that many, or the handler would read the next instruction or past the
// end of the code.
int OperandBytesRead(uint32_t w) {
    // A push or pop of a variable may come without an operand, and then none is read. A pop of
    // type none is the stack rotation, whose numbers lie in the word itself, and a call reads a
    // function id only when its type is int.
    uint32_t typeA = VM_WordTypeA(w);
    switch (VM_WordOpcode(w)) {
        case VMOP_Push:
            if (typeA == VMTYPE_VARIABLE) return VM_WordHasOperand(w) ? 4 : 0;
            return typeA <= VMTYPE_DEBUGSTRING ? VM_OperandSizeTable[typeA] : 0;
        case VMOP_PushLocal:
        case VMOP_PushGlobal:
        case VMOP_PushBuiltin:
            return 4;
        case VMOP_Pop:
            return VM_WordHasOperand(w) && typeA != VMTYPE_NONE ? 4 : 0;
        case VMOP_Call:
            return typeA == VMTYPE_INT ? 4 : 0;
        default:
            return 0;
    }
}

enum SlotTable { kInstanceSlots, kGlobalSlots, kLocalSlots };

const char* SlotTableName(int table) {
    return table == kGlobalSlots ? "global" : table == kLocalSlots ? "local" : "instance";
}

// Knows nothing of stack contents: an instruction is judged by its own word, its operand and the
// list of instruction starts. The limits are held by reference and must outlive the checker.
class CodeChecker {
public:
    CodeChecker(const uint8_t* code, int length, const VMCodeLimits& limits, char* error, size_t errorSize)
        : m_code(code), m_length(length), m_limits(limits), m_error(error), m_errorSize(errorSize) {}

    bool Run(int start);

private:
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool CheckInstruction(int pos, uint32_t w, const std::vector<bool>& starts);
    bool CheckReference(int pos, uint32_t w, uint32_t ref, int table);
    bool CheckUserSlot(int pos, int32_t id, int table);
    bool CheckCall(int pos, uint32_t operand);
    // A negative count lets any index pass, while a count of 0 lets none pass. The index is 64
    // bits wide so that an unsigned operand such as 0xffffffff stays large instead of becoming -1.
    static bool InTable(int64_t index, int count) { return count < 0 || (index >= 0 && index < count); }

    const uint8_t* m_code;
    int m_length;
    const VMCodeLimits& m_limits;
    char* m_error;
    size_t m_errorSize;
};

bool CodeChecker::Fail(const char* format, ...) {
    // The result is false in any case, so a caller can return the call itself. Without a buffer
    // the reason is dropped.
    if (m_error != nullptr && m_errorSize > 0) {
        va_list args;
        va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::vsnprintf(m_error, m_errorSize, format, args);
#pragma GCC diagnostic pop
        va_end(args);
    }
    return false;
}

bool CodeChecker::CheckUserSlot(int pos, int32_t id, int table) {
    int count = table == kGlobalSlots  ? m_limits.globalSlotCount
                : table == kLocalSlots ? m_limits.localSlotCount
                                       : m_limits.instanceSlotCount;
    if (!InTable(id - VM_VARIABLE_USER_BASE, count))
        return Fail("%s variable slot %d at 0x%08x is outside its table (%d slots)", SlotTableName(table),
                    id - VM_VARIABLE_USER_BASE, pos, count);
    return true;
}

bool CodeChecker::CheckReference(int pos, uint32_t w, uint32_t ref, int table) {
    // The word names a scope only when the first flag is set and the second is not; otherwise the
    // table the caller chose stands.
    if ((ref & VMREF_SCOPE_IN_WORD) != 0 && (ref & VMREF_INSTANCE_SCOPE) == 0) {
        int32_t scope = VM_WordLow16(w);
        // These scopes look variables up by name or address call arguments;
        // their slot reads are bounded where they happen.
        if (scope <= VM_SCOPE_PROPERTY && scope >= VM_SCOPE_NO_VARIABLE) return true;
        if (scope == VM_SCOPE_GLOBAL || scope == VM_SCOPE_GLOBAL_OR_SELF) table = kGlobalSlots;
        if (scope == VM_SCOPE_LOCAL || scope == VM_SCOPE_LOCAL_OR_SELF) table = kLocalSlots;
    }
    // The flag bits share the operand with the id and must be masked off before the ranges are
    // compared.
    auto id = static_cast<int32_t>(ref & VMREF_ID_MASK);
    if (id < VM_VARIABLE_BUILTIN_LIMIT) {
        if (!InTable(id, m_limits.builtinVariableCount))
            return Fail("builtin variable %d at 0x%08x is outside the registry (%d entries)", id, pos,
                        m_limits.builtinVariableCount);
        return true;
    }
    if (id < VM_VARIABLE_USER_BASE) return Fail("variable id %d at 0x%08x is not a variable id", id, pos);
    return CheckUserSlot(pos, id, table);
}

bool CodeChecker::CheckCall(int pos, uint32_t operand) {
    auto id = static_cast<int32_t>(operand);
    if (id < 0) return Fail("function id %d at 0x%08x is not a function id", id, pos);
    // The id ranges follow one another: builtins from 0, scripts from their base up to the
    // script_execute id, extension functions from theirs. The script_execute id itself has no
    // table to be checked against and passes.
    if (id < VM_FUNCTION_SCRIPT_BASE) {
        if (!InTable(id, m_limits.builtinFunctionCount))
            return Fail("builtin function %d at 0x%08x is outside the registry (%d entries)", id, pos,
                        m_limits.builtinFunctionCount);
    } else if (id < VM_FUNCTION_SCRIPT_EXECUTE) {
        if (!InTable(id - VM_FUNCTION_SCRIPT_BASE, m_limits.scriptCount))
            return Fail("script %d at 0x%08x is outside the script table (%d entries)", id - VM_FUNCTION_SCRIPT_BASE,
                        pos, m_limits.scriptCount);
    } else if (id >= VM_FUNCTION_EXTENSION_BASE) {
        if (!InTable(id - VM_FUNCTION_EXTENSION_BASE, m_limits.extensionFunctionCount))
            return Fail("extension function %d at 0x%08x is outside the extension table (%d entries)",
                        id - VM_FUNCTION_EXTENSION_BASE, pos, m_limits.extensionFunctionCount);
    }
    return true;
}

bool CodeChecker::CheckInstruction(int pos, uint32_t w, const std::vector<bool>& starts) {
    uint32_t op = VM_WordOpcode(w);
    uint32_t typeA = VM_WordTypeA(w);
    int needed = OperandBytesRead(w);
    // Must come before the read below: without it the word at pos + 4 could be the next
    // instruction or lie past the end.
    if (VM_LacksOperand(w)) return Fail("instruction at 0x%08x lacks its operand", pos);
    uint32_t operand = needed > 0 ? VM_ReadWord(m_code + pos + 4) : 0;

    switch (op) {
        case VMOP_PopEnv:
            // The early way out of a with block never jumps back.
            if (((w >> 16) & 0xffu) == 0xf0u) return true;
            [[fallthrough]];
        case VMOP_Branch:
        case VMOP_BranchTrue:
        case VMOP_BranchFalse:
        case VMOP_PushEnv: {
            // Offsets count words from the branch itself: offset -2 at position 0x10 leads to
            // 0x08. The sum is 64 bits wide so that a large offset cannot wrap, and a target equal
            // to the length is allowed.
            int64_t target = pos + 4 * static_cast<int64_t>(VM_WordBranchOffset(w));
            if (target < 0 || target > m_length)
                return Fail("branch at 0x%08x leads to %lld, outside the code", pos, static_cast<long long>(target));
            if (!starts[static_cast<size_t>(target / 4)])
                return Fail("branch at 0x%08x leads into the middle of an instruction (0x%08x)", pos,
                            static_cast<int>(target));
            return true;
        }
        case VMOP_Push:
            if (needed == 0) return true;
            if (typeA == VMTYPE_STRING && !InTable(operand, m_limits.stringCount))
                return Fail("string %u at 0x%08x is outside the string table (%d entries)", operand, pos,
                            m_limits.stringCount);
            if (typeA == VMTYPE_DEBUGSTRING && !InTable(operand, m_limits.debugStringCount))
                return Fail("debugger string %u at 0x%08x is outside its table (%d entries)", operand, pos,
                            m_limits.debugStringCount);
            if (typeA == VMTYPE_VARIABLE) return CheckReference(pos, w, operand, kInstanceSlots);
            return true;
        case VMOP_PushLocal:
        case VMOP_PushGlobal: {
            auto id = static_cast<int32_t>(operand & VMREF_ID_MASK);
            if (id < VM_VARIABLE_USER_BASE) return Fail("variable id %d at 0x%08x is not a user variable", id, pos);
            return CheckUserSlot(pos, id, op == VMOP_PushLocal ? kLocalSlots : kGlobalSlots);
        }
        case VMOP_PushBuiltin:
            if (!InTable(operand & VMREF_ID_MASK, m_limits.builtinVariableCount))
                return Fail("builtin variable %u at 0x%08x is outside the registry (%d entries)",
                            operand & VMREF_ID_MASK, pos, m_limits.builtinVariableCount);
            return true;
        case VMOP_Pop:
            return needed == 0 || CheckReference(pos, w, operand, kInstanceSlots);
        case VMOP_Call:
            return needed == 0 || CheckCall(pos, operand);
        default:
            return true;
    }
}

bool CodeChecker::Run(int start) {
    if (m_code == nullptr && m_length != 0) return Fail("no code");
    if (m_length < 0 || (m_length & 3) != 0) return Fail("code length %d is not a whole number of words", m_length);
    // One flag per word, set where an instruction begins; the end of the code
    // counts as one (a jump there ends the code).
    std::vector<bool> starts(static_cast<size_t>(m_length / 4) + 1, false);
    // First pass: finds where instructions begin by adding up their lengths. It has to finish
    // before branches are checked, because a forward branch names an instruction that this loop
    // has not reached yet.
    for (int pos = 0; pos < m_length;) {
        uint32_t w = VM_ReadWord(m_code + pos);
        int next = pos + VM_InstructionLength(w);
        if (next > m_length) return Fail("instruction at 0x%08x runs past the end of the code", pos);
        starts[static_cast<size_t>(pos / 4)] = true;
        pos = next;
    }
    starts[static_cast<size_t>(m_length / 4)] = true;
    // A start equal to the length is accepted and means there is nothing to run.
    if (start < 0 || start > m_length || (start & 3) != 0 || !starts[static_cast<size_t>(start / 4)])
        return Fail("start 0x%08x is not an instruction of the code", start);

    for (int pos = 0; pos < m_length;) {
        uint32_t w = VM_ReadWord(m_code + pos);
        // A word whose top byte names no form would still reach a handler by
        // its opcode bits, with operand types no instruction has.
        if (std::strcmp(VM_FormName(VM_WordTopByte(w)), "unknown") == 0)
            return Fail("word 0x%08x at 0x%08x names no instruction", w, pos);
        if (!CheckInstruction(pos, w, starts)) return false;
        pos += VM_InstructionLength(w);
    }
    return true;
}

// ---- Stack shapes ----
//
// An abstract run over every path of the code: the state at an instruction
// is the list of slot kinds on the stack (a node of a tree whose root is the
// empty stack, so that equal stacks are equal nodes), and for 32-bit slots
// the constant they hold when every path pushes the same one. Constants
// serve only to find the positions handed to the try hook.

const char* const kKindName[9] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", "with record"};

const char* KindName(uint32_t kind) {
    return kind < 9 ? kKindName[kind] : "?";
}

bool IsPlainKind(uint32_t kind) {
    return kind <= VMTYPE_BOOL;
}

// A 32-bit integer the instruction reads: a scope, an index, a condition.
bool IsIntKind(uint32_t kind) {
    return kind == VMTYPE_INT || kind == VMTYPE_BOOL;
}

// Interprets the code over stack shapes with a work list. Step computes what an instruction does
// to the shape before it, Merge joins the result with the record at a successor, and a position
// goes back on the list when its record changes. This ends because a record, once made, changes
// only by losing a constant, and shapes have a bounded number of slots. Code that no path reaches
// is not judged here.
class ShapeChecker {
public:
    ShapeChecker(const uint8_t* code, int length, const VMCodeLimits& limits, char* error, size_t errorSize,
                 VMCodeShapes* out)
        : m_code(code), m_length(length), m_limits(limits), m_error(error), m_errorSize(errorSize), m_out(out) {}

    bool Run(int start);

private:
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int32_t Push(int32_t node, uint32_t kind, bool known = false, int32_t value = 0);
    // The reference points into m_nodes and may die when Push adds a node; code that still needs
    // the node after a push must copy it first.
    const VMShapeNode& Node(int32_t node) const { return m_nodes[static_cast<size_t>(node)]; }
    int32_t Depth(int32_t node) const;
    // Pops a slot of the kind; false (with the reason) when the top is another.
    bool Pop(int pos, int32_t* node, uint32_t kind);
    bool PopInt(int pos, int32_t* node, const char* what, bool* known = nullptr, int32_t* value = nullptr);
    // The slots that make up the top bytes; false when a slot straddles.
    bool TopSlots(int pos, int32_t node, size_t bytes, std::vector<int32_t>* slots);
    bool Reference(int pos, uint32_t w, int32_t* node);
    bool Merge(int pos, int target, int32_t node);
    bool Step(int pos, int32_t node);
    bool Binary(int pos, uint32_t w, int32_t* node, bool* sink);
    int32_t Generalise(int32_t a, int32_t b, bool* same);

    const uint8_t* m_code;
    int m_length;
    const VMCodeLimits& m_limits;
    char* m_error;
    size_t m_errorSize;
    VMCodeShapes* m_out;

    // Node 0 is the empty stack; any other node names as its parent the stack below its top slot.
    std::vector<VMShapeNode> m_nodes;
    // Finds an existing child by parent, kind, known flag and constant.
    std::map<std::tuple<int32_t, uint8_t, uint8_t, int32_t>, int32_t> m_children;
    // One entry per word of code plus one for the end: the shape before the instruction there, -1
    // while no path has reached it.
    std::vector<int32_t> m_before;
    // The shape at a call with its arguments popped and its result not yet pushed, -1 elsewhere.
    std::vector<int32_t> m_thrown;
    std::vector<uint8_t> m_handler;
    std::vector<int> m_work;
};

bool ShapeChecker::Fail(const char* format, ...) {
    if (m_error != nullptr && m_errorSize > 0) {
        va_list args;
        va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::vsnprintf(m_error, m_errorSize, format, args);
#pragma GCC diagnostic pop
        va_end(args);
    }
    return false;
}

int32_t ShapeChecker::Push(int32_t node, uint32_t kind, bool known, int32_t value) {
    // An unknown constant is stored as 0 in the key and the node, so that two unknown slots
    // compare equal. Merge and Generalise rely on one node per shape to recognise equal stacks by
    // their number.
    auto key =
        std::make_tuple(node, static_cast<uint8_t>(kind), static_cast<uint8_t>(known ? 1 : 0), known ? value : 0);
    auto found = m_children.find(key);
    if (found != m_children.end()) return found->second;
    // The bytes of a node are the running total from the bottom: a .v slot pushed on a single .i
    // slot gives 4 + 16 = 20.
    int size = kind == VM_SLOT_WITH ? 16 : VM_StackSlotSizeTable[kind & 15];
    VMShapeNode child{node, Node(node).bytes + size, static_cast<uint8_t>(kind), static_cast<uint8_t>(known ? 1 : 0),
                      known ? value : 0};
    m_nodes.push_back(child);
    auto id = static_cast<int32_t>(m_nodes.size() - 1);
    m_children.emplace(key, id);
    return id;
}

int32_t ShapeChecker::Depth(int32_t node) const {
    int32_t depth = 0;
    for (; node != 0; node = Node(node).parent)
        ++depth;
    return depth;
}

bool ShapeChecker::Pop(int pos, int32_t* node, uint32_t kind) {
    if (*node == 0) return Fail("instruction at 0x%08x pops a %s slot from an empty stack", pos, KindName(kind));
    uint32_t top = Node(*node).kind;
    if (top != kind)
        return Fail("instruction at 0x%08x pops a %s slot where the stack holds a %s slot", pos, KindName(kind),
                    KindName(top));
    *node = Node(*node).parent;
    return true;
}

bool ShapeChecker::PopInt(int pos, int32_t* node, const char* what, bool* known, int32_t* value) {
    if (*node == 0) return Fail("instruction at 0x%08x pops %s from an empty stack", pos, what);
    const VMShapeNode& top = Node(*node);
    // A boolean slot serves as an integer here, unlike in Pop, which wants the exact kind.
    if (!IsIntKind(top.kind))
        return Fail("instruction at 0x%08x pops %s where the stack holds a %s slot", pos, what, KindName(top.kind));
    if (known != nullptr) *known = top.known != 0;
    if (value != nullptr) *value = top.value;
    *node = top.parent;
    return true;
}

bool ShapeChecker::TopSlots(int pos, int32_t node, size_t bytes, std::vector<int32_t>* slots) {
    slots->clear();
    size_t taken = 0;
    // Lists slots from the top down. For 16 bytes over a .v slot that is one slot; for 8 bytes
    // over it the sum jumps to 16 and the request is refused, since a slot cannot be moved in
    // part.
    while (taken < bytes) {
        if (node == 0) return Fail("instruction at 0x%08x reaches below the bottom of the stack", pos);
        const VMShapeNode& n = Node(node);
        taken += static_cast<size_t>(n.bytes - Node(n.parent).bytes);
        slots->push_back(node);
        node = n.parent;
    }
    if (taken != bytes) return Fail("instruction at 0x%08x splits a stack slot", pos);
    return true;
}

// The operands a variable reference takes from the stack: the array index,
// the scope, and the object (and key) of a property. A scope taken from the
// stack never names a property: the interpreter refuses that at run time.
bool ShapeChecker::Reference(int pos, uint32_t w, int32_t* node) {
    // Without an operand there are no flags: the scope is taken from the word and there is no
    // index.
    bool scopeInWord = true;
    bool indexed = false;
    uint32_t ref = 0;
    if (VM_WordHasOperand(w)) {
        ref = VM_ReadWord(m_code + pos + 4);
        scopeInWord = (ref & VMREF_SCOPE_IN_WORD) != 0;
        indexed = (ref & VMREF_NO_INDEX) == 0;
    }
    // The index lies above the scope or object, so it is popped first.
    if (indexed && !PopInt(pos, node, "an array index")) return false;
    if (!scopeInWord) return PopInt(pos, node, "a scope");
    if ((ref & VMREF_INSTANCE_SCOPE) != 0) return true;
    int32_t scope = VM_WordLow16(w);
    if (scope == VM_SCOPE_PROPERTY) return Pop(pos, node, VMTYPE_VARIABLE);
    if (scope == VM_SCOPE_INDEXED_PROPERTY) return Pop(pos, node, VMTYPE_VARIABLE) && Pop(pos, node, VMTYPE_VARIABLE);
    return true;
}

// The same stack with the constants the two disagree on forgotten; *same
// is false when their kinds differ.
int32_t ShapeChecker::Generalise(int32_t a, int32_t b, bool* same) {
    // Equal shapes share a node, so two stacks with a common lower part stop the recursion there.
    if (a == b) return a;
    if (a == 0 || b == 0) {
        *same = false;
        return a;
    }
    // Copies, because the recursion below may add nodes and move m_nodes.
    const VMShapeNode na = Node(a);
    const VMShapeNode nb = Node(b);
    if (na.kind != nb.kind || na.bytes != nb.bytes) {
        *same = false;
        return a;
    }
    // The lower slots are rebuilt first, as a node needs its parent. Stacks of one .i slot holding
    // 5 and 7 become one .i slot of unknown value.
    int32_t parent = Generalise(na.parent, nb.parent, same);
    if (!*same) return a;
    bool known = na.known != 0 && nb.known != 0 && na.value == nb.value;
    return Push(parent, na.kind, known, na.value);
}

bool ShapeChecker::Merge(int pos, int target, int32_t node) {
    if (target < 0 || target > m_length || (target & 3) != 0)
        return Fail("instruction at 0x%08x leads outside the code", pos);
    auto at = static_cast<size_t>(target / 4);
    // This limit also bounds how deep Generalise recurses.
    if (Depth(node) > VM_MAX_SHAPE_SLOTS)
        return Fail("stack at 0x%08x holds more than %d slots", target, VM_MAX_SHAPE_SLOTS);
    int32_t old = m_before[at];
    if (old < 0) {
        m_before[at] = node;
        m_work.push_back(target);
        return true;
    }
    if (old == node) return true;
    bool same = true;
    int32_t merged = Generalise(old, node, &same);
    if (!same)
        return Fail("paths reach 0x%08x with different stacks (%d and %d slots deep, or slots of other kinds)", target,
                    Depth(old), Depth(node));
    // Some constant was forgotten, so the instruction has to be run again with the weaker shape;
    // what followed from the old one may no longer hold.
    if (merged != old) {
        m_before[at] = merged;
        m_work.push_back(target);
    }
    return true;
}

// The typed two-operand operators: the result slot as the interpreter
// writes it, or a sink for pairs it always refuses.
bool ShapeChecker::Binary(int pos, uint32_t w, int32_t* node, bool* sink) {
    uint32_t op = VM_WordOpcode(w);
    uint32_t a = VM_WordTypeA(w);
    uint32_t b = VM_WordTypeB(w);
    if (a > VMTYPE_STRING || b > VMTYPE_STRING)
        return Fail("operator at 0x%08x has operand types %u and %u", pos, b, a);
    // The right operand, type a, was pushed last and comes off first.
    if (!Pop(pos, node, a) || !Pop(pos, node, b)) return false;
    // When any of bits 8 to 11 is set the result is a .v slot whatever the operand types are,
    // except for VMOP_Rem.
    bool object = (w & 0x0f00u) != 0 && op != VMOP_Rem;
    if (object || a == VMTYPE_VARIABLE || b == VMTYPE_VARIABLE) {
        *node = Push(*node, VMTYPE_VARIABLE);
        return true;
    }
    // Left is b, right is a.
    if (a == VMTYPE_STRING || b == VMTYPE_STRING) {
        // Strings have two accepted pairs: string plus string, and a double or int on the left
        // times a string on the right. Other pairs end the path.
        bool joined = op == VMOP_Add && a == VMTYPE_STRING && b == VMTYPE_STRING;
        bool repeated = op == VMOP_Mul && a == VMTYPE_STRING && (b == VMTYPE_DOUBLE || b == VMTYPE_INT);
        if (!joined && !repeated) {
            *sink = true;
            return true;
        }
        *node = Push(*node, VMTYPE_STRING);
        return true;
    }
    // Float is not among them: with no .v operand and no variant bits, a .f operand ends the path.
    auto number = [](uint32_t t) { return t == VMTYPE_DOUBLE || t == VMTYPE_INT || t == VMTYPE_LONG; };
    uint32_t result = VMTYPE_DOUBLE;
    if (number(a) && number(b)) {
        // The wider type wins: int with int stays int, int with long gives long, and a double on
        // either side gives double.
        result = a == VMTYPE_DOUBLE || b == VMTYPE_DOUBLE ? VMTYPE_DOUBLE
                 : a == VMTYPE_INT && b == VMTYPE_INT     ? VMTYPE_INT
                                                          : VMTYPE_LONG;
    } else {
        bool andOr = op == VMOP_And || op == VMOP_Or;
        if (andOr && ((a == VMTYPE_DOUBLE && b == VMTYPE_BOOL) || (a == VMTYPE_BOOL && b == VMTYPE_DOUBLE))) {
            result = VMTYPE_DOUBLE;
        } else if ((andOr || op == VMOP_Xor) && a == VMTYPE_BOOL && b == VMTYPE_BOOL) {
            result = VMTYPE_BOOL;
        } else {
            *sink = true;
            return true;
        }
    }
    if ((op == VMOP_Shl || op == VMOP_Shr) && result == VMTYPE_BOOL) {
        *sink = true;
        return true;
    }
    *node = Push(*node, result);
    return true;
}

bool ShapeChecker::Step(int pos, int32_t node) {
    // The cases turn node from the shape before the instruction into the shape after it. What
    // follows is then set by three variables: sink for a path that ends here, branch for a second
    // successor, and next for the ordinary one. A sink is no failure of the check; the path just
    // goes no further.
    uint32_t w = VM_ReadWord(m_code + pos);
    uint32_t op = VM_WordOpcode(w);
    uint32_t a = VM_WordTypeA(w);
    uint32_t b = VM_WordTypeB(w);
    int next = pos + VM_InstructionLength(w);
    bool sink = false;
    bool branches = false;  // a second successor, with the stack in branchNode
    int branch = 0;
    int32_t branchNode = 0;
    // For use only where the instruction is known to carry an operand; nothing is tested here.
    auto operand = [&]() { return VM_ReadWord(m_code + pos + 4); };

    switch (op) {
        case VMOP_Push:
            switch (a) {
                case VMTYPE_DOUBLE:
                case VMTYPE_LONG:
                case VMTYPE_FLOAT:
                case VMTYPE_BOOL:
                    node = Push(node, a);
                    break;
                case VMTYPE_INT:
                    node = Push(node, a, true, static_cast<int32_t>(operand()));
                    break;
                case VMTYPE_VARIABLE:
                    if (!Reference(pos, w, &node)) return false;
                    node = Push(node, VMTYPE_VARIABLE);
                    break;
                case VMTYPE_STRING:
                case VMTYPE_DEBUGSTRING:
                    node = Push(node, VMTYPE_STRING);
                    break;
                case VMTYPE_NONE:
                    node = Push(node, VMTYPE_INT, true, VM_WordLow16(w));
                    break;
                default:
                    break;
            }
            break;
        case VMOP_PushLocal:
        case VMOP_PushGlobal:
        case VMOP_PushBuiltin:
            node = Push(node, VMTYPE_VARIABLE);
            break;
        case VMOP_PushImmediate:
            node = Push(node, VMTYPE_INT, true, VM_WordLow16(w));
            break;
        case VMOP_Pop: {
            if (a == VMTYPE_NONE) {
                // The rotation: the top slot of type b goes l bytes up,
                // then drop bytes leave the stack.
                int l = 4 * static_cast<int8_t>(w & 0xffu);
                // Example with b as .v and both bytes 4, on a stack of two .v slots X and Y with Y
                // on top: l is 16, so Y goes below X, and drop is 16, so X leaves. Y remains.
                int drop = 4 * static_cast<int8_t>((w >> 8) & 0xffu);
                if (l < 0) {
                    sink = true;
                    break;
                }
                size_t h = static_cast<size_t>(VM_StackSlotSizeTable[b]);
                std::vector<int32_t> slots;
                int32_t moved = node;
                if (h > 0) {
                    if (!TopSlots(pos, node, h, &slots)) return false;
                    moved = Node(node).parent;
                }
                std::vector<int32_t> under;
                if (!TopSlots(pos, moved, static_cast<size_t>(l), &under)) return false;
                int32_t base = moved;
                for (size_t i = 0; i < under.size(); ++i)
                    base = Node(base).parent;
                int32_t rebuilt = base;
                if (h > 0) rebuilt = Push(rebuilt, Node(node).kind);
                // The list runs from the top down, so it is pushed back from its end to keep the
                // order. Constants are not carried over, which only makes the shape weaker.
                for (size_t i = under.size(); i-- > 0;)
                    rebuilt = Push(rebuilt, Node(under[i]).kind);
                if (drop < 0) return Fail("stack rotation at 0x%08x grows the stack", pos);
                std::vector<int32_t> dropped;
                if (!TopSlots(pos, rebuilt, static_cast<size_t>(drop), &dropped)) return false;
                for (size_t i = 0; i < dropped.size(); ++i)
                    rebuilt = Node(rebuilt).parent;
                node = rebuilt;
                break;
            }
            if (a != VMTYPE_INT && a != VMTYPE_VARIABLE) {
                sink = true;
                break;
            }
            bool valueSlot = b <= VMTYPE_STRING && b != VMTYPE_FLOAT;
            if (!valueSlot && b != VMTYPE_DELETE && b != VMTYPE_DECLARE) {
                sink = true;
                break;
            }
            // The form decides the order: with type int the value lies above the scope and index,
            // with type variable it lies below them. Popping in the other order would compare the
            // wrong kinds.
            if (a == VMTYPE_INT) {
                if (valueSlot && !Pop(pos, &node, b)) return false;
                if (!Reference(pos, w, &node)) return false;
            } else {
                if (!Reference(pos, w, &node)) return false;
                if (valueSlot && !Pop(pos, &node, b)) return false;
            }
            // A delete answers whether it removed something.
            if (b == VMTYPE_DELETE) node = Push(node, VMTYPE_VARIABLE);
            break;
        }
        case VMOP_Dup: {
            uint32_t type = (w >> 16) & 0xffu;
            size_t size = type < 16 ? VM_StackSlotSizeTable[type] : 0;
            if ((w & 0xff00u) == 0) {
                // The low byte holds the count less one: 1 with type .v gives (1 + 1) * 16 = 32
                // bytes, two values.
                size_t bytes = ((w & 0xffu) + 1) * size;
                if (bytes == 0) break;
                std::vector<int32_t> slots;
                if (!TopSlots(pos, node, bytes, &slots)) return false;
                for (int32_t slot : slots) {
                    uint32_t kind = Node(slot).kind;
                    // Strings and values must match exactly. For other types raw number slots will
                    // do as long as their bytes add up, so a .l copy may cover two .i slots.
                    bool fits = type == VMTYPE_STRING || type == VMTYPE_VARIABLE ? kind == type : IsPlainKind(kind);
                    if (!fits)
                        return Fail("dup%s at 0x%08x copies a %s slot", VM_TypeSuffix(type), pos, KindName(kind));
                }
                // Pushed from the lowest slot up, so the copy lies in the same order; known
                // constants go with it.
                for (size_t i = slots.size(); i-- > 0;) {
                    const VMShapeNode& n = Node(slots[i]);
                    node = Push(node, n.kind, n.known != 0, n.value);
                }
                break;
            }
            if (type != VMTYPE_VARIABLE) break;
            // Both halves of the low byte count values: 0x21 gives 2 + 1 = 3 of them, 48 bytes.
            size_t bytes = 16 * (((w >> 4) & 15u) + (w & 15u));
            std::vector<int32_t> slots;
            if (!TopSlots(pos, node, bytes, &slots)) return false;
            int32_t base = node;
            for (int32_t slot : slots) {
                if (Node(slot).kind != VMTYPE_VARIABLE)
                    return Fail("dup.v at 0x%08x moves a %s slot", pos, KindName(Node(slot).kind));
                base = Node(base).parent;
            }
            // The values change places; what is known of them goes.
            for (size_t i = 0; i < slots.size(); ++i)
                base = Push(base, VMTYPE_VARIABLE);
            node = base;
            break;
        }
        case VMOP_Conv: {
            if (a > VMTYPE_STRING) {
                sink = true;
                break;
            }
            // Taken before Pop, since the constant is needed afterwards. The blank node for an
            // empty stack is never used, because Pop fails then.
            const VMShapeNode top = node != 0 ? Node(node) : VMShapeNode{0, 0, 0, 0, 0};
            if (!Pop(pos, &node, a)) return false;
            // Bits 8 and 9 override the target type b: bit 8 gives a boolean, bit 9 alone a value.
            if ((w & 0x0300u) != 0) {
                node = Push(node, (w & 0x0100u) != 0 ? VMTYPE_BOOL : VMTYPE_VARIABLE);
                break;
            }
            if (b > VMTYPE_STRING) {
                sink = true;
                break;
            }
            // An int made a value keeps its number: the try hook reads it so.
            bool keeps = a == VMTYPE_INT && (b == VMTYPE_VARIABLE || b == VMTYPE_INT);
            node = Push(node, b, keeps && top.known != 0, top.value);
            break;
        }
        case VMOP_Mul:
        case VMOP_Div:
        case VMOP_Rem:
        case VMOP_Mod:
        case VMOP_Add:
        case VMOP_Sub:
        case VMOP_And:
        case VMOP_Or:
        case VMOP_Xor:
        case VMOP_Shl:
        case VMOP_Shr:
            if (!Binary(pos, w, &node, &sink)) return false;
            break;
        case VMOP_Neg:
        case VMOP_Not: {
            if (a > VMTYPE_STRING) break;
            if (!Pop(pos, &node, a)) return false;
            uint32_t variant = (w >> 8) & 15u;
            if (variant != 0) {
                // A variant of not yields a boolean, except variant 2, which like the variants of
                // neg yields a value.
                node = Push(node, op == VMOP_Not && variant != 2 ? VMTYPE_BOOL : VMTYPE_VARIABLE);
            } else if (a == VMTYPE_STRING) {
                sink = true;
            } else {
                node = Push(node, a);
            }
            break;
        }
        case VMOP_Set: {
            uint32_t kind = VM_WordCompareKind(w);
            if (a > VMTYPE_STRING || b > VMTYPE_STRING || kind < VMCMP_LT) {
                sink = true;
                break;
            }
            if (!Pop(pos, &node, a) || !Pop(pos, &node, b)) return false;
            node = Push(node, VMTYPE_BOOL);
            break;
        }
        case VMOP_Branch:
            next = pos + 4 * VM_WordBranchOffset(w);
            break;
        case VMOP_BranchTrue:
        case VMOP_BranchFalse:
            if (!PopInt(pos, &node, "a condition")) return false;
            branches = true;
            branch = pos + 4 * VM_WordBranchOffset(w);
            branchNode = node;
            break;
        case VMOP_Call: {
            int argc = static_cast<int>(w & 0xffffu);
            if (a == VMTYPE_VARIABLE && !VM_WordHasOperand(w)) {
                // A call of this form has two further values above its arguments, and these go
                // first.
                if (!Pop(pos, &node, VMTYPE_VARIABLE) || !Pop(pos, &node, VMTYPE_VARIABLE)) return false;
            } else if (a != VMTYPE_INT || !VM_WordHasOperand(w)) {
                sink = true;
                break;
            } else if (static_cast<int32_t>(operand()) == VM_FUNCTION_SCRIPT_EXECUTE && argc < 1) {
                sink = true;
                break;
            }
            int catchKnown = 0;  // 1: a catch position, 2: none (-1)
            bool hook = a == VMTYPE_INT && m_limits.tryHookFunction >= 0 &&
                        static_cast<int32_t>(operand()) == m_limits.tryHookFunction;
            for (int i = 0; i < argc; ++i) {
                // Argument 0 is the top of the stack. Its node is copied because the constant is
                // still needed after Pop.
                const VMShapeNode arg = node != 0 ? Node(node) : VMShapeNode{0, 0, 0, 0, 0};
                if (!Pop(pos, &node, VMTYPE_VARIABLE)) return false;
                // The first two arguments of the try hook: catch, finally;
                // the finally position is resumed at only without a catch.
                if (hook && i == 0) catchKnown = arg.known != 0 ? (arg.value == -1 ? 2 : 1) : 0;
                // With catch -1 and finally 0x40 the handler is 0x40; with catch 0x30 and finally
                // 0x40 just 0x30 is followed. A catch position that is not known leaves the
                // finally position out as well.
                bool resumed = i == 0 || (i == 1 && catchKnown == 2);
                if (hook && i < 2 && resumed && arg.known != 0 && arg.value != -1) {
                    int32_t handler = arg.value;
                    // Stricter than for a branch: a handler at the very end of the code is refused
                    // too.
                    if (handler < 0 || handler >= m_length || (handler & 3) != 0)
                        return Fail("try handler at 0x%08x names position %d, outside the code", pos, handler);
                    m_handler[static_cast<size_t>(handler / 4)] = 1;
                    // A handler begins on a stack cut down to one value, whatever lay there at the
                    // call.
                    if (!Merge(pos, handler, Push(0, VMTYPE_VARIABLE))) return false;
                }
            }
            m_thrown[static_cast<size_t>(pos / 4)] = node;
            node = Push(node, VMTYPE_VARIABLE);
            break;
        }
        case VMOP_PushEnv:
            // With bit 23 set the target is a full value instead of an integer.
            if ((w & (1u << 23)) != 0) {
                if (!Pop(pos, &node, VMTYPE_VARIABLE)) return false;
            } else if (!PopInt(pos, &node, "a with target")) {
                return false;
            }
            // The record goes along both ways out; VMOP_PopEnv is what takes it off again.
            node = Push(node, VM_SLOT_WITH);
            branches = true;
            branch = pos + 4 * VM_WordBranchOffset(w);
            branchNode = node;
            break;
        case VMOP_PopEnv:
            // The jump back keeps the record for the next round, while falling through drops it,
            // so branchNode is taken before the Pop below. The early way out has no jump back.
            if (((w >> 16) & 0xffu) != 0xf0u) {
                branches = true;
                branch = pos + 4 * VM_WordBranchOffset(w);
                branchNode = node;
            }
            if (!Pop(pos, &node, VM_SLOT_WITH)) return false;
            break;
        case VMOP_Ret:
            if (a <= VMTYPE_STRING && !Pop(pos, &node, a)) return false;
            // Slots may still lie on the stack here; what is left over is not checked.
            sink = true;
            break;
        case VMOP_Exit:
            sink = true;
            break;
        case VMOP_PopNull:
            if (a <= VMTYPE_STRING && !Pop(pos, &node, a)) return false;
            break;
        case VMOP_Break:
            // The check looks at the index and leaves it there, so nothing is popped.
            if ((w & 0xffffu) == VM_INDEX_CHECK_LOW) {
                if (node == 0 || !IsIntKind(Node(node).kind))
                    return Fail("array index check at 0x%08x finds no index on the stack", pos);
            }
            // A break word that nothing restores is stepped over.
            break;
        default:
            break;
    }
    if (branches && !Merge(pos, branch, branchNode)) return false;
    if (sink) return true;
    return Merge(pos, next, node);
}

bool ShapeChecker::Run(int start) {
    m_nodes.assign(1, VMShapeNode{0, 0, 0, 0, 0});
    size_t words = static_cast<size_t>(m_length / 4) + 1;
    m_before.assign(words, -1);
    m_thrown.assign(words, -1);
    m_handler.assign(words, 0);
    // The code starts with an empty stack. The entry is written directly, so the start needs no
    // Merge.
    m_before[static_cast<size_t>(start / 4)] = 0;
    m_work.push_back(start);
    while (!m_work.empty()) {
        int pos = m_work.back();
        m_work.pop_back();
        if (pos >= m_length) continue;
        if (!Step(pos, m_before[static_cast<size_t>(pos / 4)])) return false;
    }
    // Reached only on success, so a failed check leaves *m_out as it was. The nodes are moved out
    // while m_children still holds their numbers, so a checker serves for one run.
    if (m_out != nullptr) {
        m_out->nodes = std::move(m_nodes);
        m_out->before = std::move(m_before);
        m_out->thrown = std::move(m_thrown);
        m_out->handler = std::move(m_handler);
        m_out->tryHook = m_limits.tryHookFunction;
    }
    return true;
}

}  // namespace

int VM_DataTypeSize(int type) {
    // Answers 0 for a debugger string although the table gives 4; OperandBytesRead uses the table
    // itself and gets the 4.
    if ((type & 15) == VMTYPE_DEBUGSTRING) return 0;
    return VM_OperandSizeTable[type & 15];
}

int VM_StackSlotSize(int type) {
    return VM_StackSlotSizeTable[type & 15];
}

const char* VM_FormName(uint32_t topByte) {
    return kFormNames.names[topByte & 0xff];
}

const char* VM_TypeSuffix(uint32_t type) {
    return kTypeSuffix[type & 15];
}

const VMLinePair* VM_FindLineEntry(const VMLinePair* pairs, int pairCount, int position) {
    if (pairs == nullptr || pairCount <= 0) return nullptr;
    // The pairs must ascend by code position, since the search stops at the first one beyond it.
    // With pairs at 0, 12 and 40, position 20 gives the pair at 12; a position before the first
    // pair gives null.
    const VMLinePair* found = nullptr;
    for (int i = 0; i < pairCount; ++i) {
        if (static_cast<int64_t>(position) < static_cast<int64_t>(pairs[i].codePos)) break;
        found = &pairs[i];
    }
    return found;
}

const VMLinePair* VM_FindLineEntry(const VMBuffer* table, int position) {
    if (table == nullptr || table->m_pBuffer == nullptr || table->m_size < 8) return nullptr;
    // The view points into the debug file, which holds the pairs as words;
    // a table that does not start on a word gives no lines.
    if ((reinterpret_cast<uintptr_t>(table->m_pBuffer) & 3) != 0) return nullptr;
    return VM_FindLineEntry(reinterpret_cast<const VMLinePair*>(table->m_pBuffer), table->m_size / 8, position);
}

int VM_GetLineNumber(const VMLinePair* pair, const char* text, char** outName) {
    // Cleared first, so it is null whenever no marker is found. A name that is returned comes from
    // malloc, and the caller has to free it.
    if (outName != nullptr) *outName = nullptr;
    if (pair == nullptr) return -1;
    if (text == nullptr) text = "";
    auto length = static_cast<int64_t>(std::strlen(text));
    int64_t s = pair->textPos;
    // A position past the end is pulled back to the last byte; an empty text gives -1.
    if (s > length - 1) s = length - 1;
    if (s < 0) return -1;

    int count = 0;
    // Walks backwards counting newlines until one is followed by a #line marker. If the line after
    // "#line a 10" is x and the next is y, the search from y counts 2 and returns 10 - 1 + 2 = 11;
    // from x it returns 10. Without a marker the lines are counted from the start of the text.
    for (int64_t p = s; p >= 0; --p) {
        if (text[p] != '\n') continue;
        const char* marker = text + p + 1;
        if (std::strncmp(marker, "#line ", 6) != 0) {
            ++count;
            continue;
        }
        const char* name = marker + 6;
        const char* nameEnd = name;
        while (*nameEnd != '\0' && !IsSpace(*nameEnd))
            ++nameEnd;
        const char* digits = nameEnd;
        while (*digits == ' ' || *digits == '\t')
            ++digits;
        const char* digitsEnd = digits;
        if (*digitsEnd == '-') ++digitsEnd;
        while (*digitsEnd >= '0' && *digitsEnd <= '9')
            ++digitsEnd;
        // Stays 0 when there are no digits or the number does not fit, because from_chars then
        // leaves it alone.
        int number = 0;
        std::from_chars(digits, digitsEnd, number);
        if (outName != nullptr) {
            auto n = static_cast<size_t>(nameEnd - name);
            auto* copy = static_cast<char*>(std::malloc(n + 1));
            if (copy != nullptr) {
                std::memcpy(copy, name, n);
                copy[n] = '\0';
            }
            *outName = copy;
        }
        return number - 1 + count;
    }
    return count + 1;
}

const char* VM_GetSourceLine(const VMLinePair* pair, const char* text) {
    // Shared by all calls: the returned text holds until the next call and must not be freed.
    static char line[256];
    if (pair == nullptr) return "<unknown source line>";
    if (text == nullptr) text = "";

    // textPos is taken as a number of characters here, so the text is decoded to find both its
    // length and the position.
    int64_t characters = 0;
    for (const char* p = text; *p != '\0'; DecodeChar(p))
        ++characters;
    int64_t n = pair->textPos;
    if (n > characters - 1) n = characters - 1;

    const char* p = text;
    const char* lineStart = text;
    // lineStart ends up behind the last newline before the position. For an empty text n is
    // negative and the loop does not run.
    for (int64_t i = 0; i < n; ++i) {
        if (DecodeChar(p) == '\n') lineStart = p;
    }

    size_t used = 0;
    p = lineStart;
    while (*p != '\0') {
        uint32_t c = DecodeChar(p);
        if (c == '\r') break;
        char bytes[3];
        auto size = static_cast<size_t>(EncodeChar(c, bytes));
        // Stops before a character that does not fit whole, so the 255 bytes never end inside a
        // sequence.
        if (used + size > sizeof line - 1) break;
        std::memcpy(line + used, bytes, size);
        used += size;
    }
    line[used] = '\0';
    return line;
}

bool VM_CheckCode(const uint8_t* code, int length, int start, const VMCodeLimits& limits, char* error, size_t errorSize,
                  VMCodeShapes* shapes) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    // The shapes pointer may be null; what it points to is filled only when both checks succeed.
    if (!CodeChecker(code, length, limits, error, errorSize).Run(start)) return false;
    return ShapeChecker(code, length, limits, error, errorSize, shapes).Run(start);
}

bool VM_LacksOperand(uint32_t w) {
    int needed = OperandBytesRead(w);
    // There are two ways to fall short: the word has no operand bit, or its type stands for fewer
    // bytes than the handler reads, as in a local push with a type of size 0.
    return needed > 0 && (!VM_WordHasOperand(w) || VM_OperandSizeTable[VM_WordTypeA(w)] < needed);
}
