// The bytecode format: instruction words, data types and their sizes,
// variable references, scopes and function ids, line tables, and the check
// that refuses malformed code before it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

enum VMOpcode : uint32_t {
#define VM_SLOT(slot, Name, Handler) VMOP_##Name = slot,
#include "script/opcodes.def"
    VMOP_COUNT = 32,
};

// The type nibbles (type A in bits 16-19, type B in bits 20-23).
enum VMDataType : uint32_t {
    VMTYPE_DOUBLE = 0,
    VMTYPE_FLOAT = 1,
    VMTYPE_INT = 2,
    VMTYPE_LONG = 3,
    VMTYPE_BOOL = 4,
    VMTYPE_VARIABLE = 5,
    VMTYPE_STRING = 6,
    VMTYPE_DEBUGSTRING = 7,
    VMTYPE_DELETE = 8,   // type B of the delete form of pop
    VMTYPE_DECLARE = 9,  // type B of the declare form of pop
    VMTYPE_NONE = 15,    // ".e": no operand; the immediate lives in the low half
};

constexpr uint32_t VM_WORD_ONE_TYPE = 1u << 31;
constexpr uint32_t VM_WORD_OPERAND = 1u << 30;
constexpr uint32_t VM_WORD_BRANCH = 1u << 29;

// Words whose top byte is 0xff: the armed breakpoint, the debugger's step and
// pause word, and the low half that marks an array index check.
constexpr uint32_t VM_BREAK_WORD = 0xffff0000u;
constexpr uint32_t VM_STEP_WORD = 0xff0f0000u;
constexpr uint32_t VM_INDEX_CHECK_LOW = 0xffffu;
// Array indices are checked against the packed row width.
constexpr int32_t VM_ARRAY_INDEX_LIMIT = 32000;

// Variable reference word.
constexpr uint32_t VMREF_ID_MASK = 0x0fffffffu;
constexpr uint32_t VMREF_NOT_CONFIGURABLE = 1u << 28;
constexpr uint32_t VMREF_SCOPE_IN_WORD = 1u << 29;
constexpr uint32_t VMREF_INSTANCE_SCOPE = 1u << 30;
constexpr uint32_t VMREF_NO_INDEX = 1u << 31;

constexpr int32_t VM_VARIABLE_BUILTIN_LIMIT = 10000;
constexpr int32_t VM_VARIABLE_USER_BASE = 100000;
constexpr int32_t VM_INSTANCE_ID_BASE = 100000;

enum VMScope : int32_t {
    VM_SCOPE_SELF = -1,
    VM_SCOPE_OTHER = -2,
    VM_SCOPE_ALL = -3,
    VM_SCOPE_NOONE = -4,
    VM_SCOPE_GLOBAL = -5,
    VM_SCOPE_GLOBAL_OR_SELF = -6,
    VM_SCOPE_LOCAL = -7,
    VM_SCOPE_LOCAL_OR_SELF = -8,
    VM_SCOPE_PROPERTY = -9,
    VM_SCOPE_INDEXED_PROPERTY = -10,
    VM_SCOPE_CHAIN = -11,
    VM_SCOPE_LOCAL_CHAIN = -12,
    VM_SCOPE_ARGUMENT = -13,
    VM_SCOPE_NO_VARIABLE = -14,
};

// Function ids of the call instruction.
constexpr int32_t VM_FUNCTION_SCRIPT_BASE = 100000;
constexpr int32_t VM_FUNCTION_SCRIPT_EXECUTE = 499999;
constexpr int32_t VM_FUNCTION_EXTENSION_BASE = 500000;

// Comparison kinds of set (bits 8-11).
enum VMCompareKind : uint32_t {
    VMCMP_LT = 1,
    VMCMP_LE = 2,
    VMCMP_EQ = 3,
    VMCMP_NE = 4,
    VMCMP_GE = 5,
    VMCMP_GT = 6,
};

constexpr uint32_t VM_WordTopByte(uint32_t w) {
    return w >> 24;
}
constexpr uint32_t VM_WordOpcode(uint32_t w) {
    return (w >> 24) & 31u;
}
constexpr uint32_t VM_WordTypeA(uint32_t w) {
    return (w >> 16) & 15u;
}
constexpr uint32_t VM_WordTypeB(uint32_t w) {
    return (w >> 20) & 15u;
}
constexpr bool VM_WordHasOperand(uint32_t w) {
    return (w & VM_WORD_OPERAND) != 0;
}
constexpr int32_t VM_WordLow16(uint32_t w) {
    return static_cast<int16_t>(w & 0xffffu);
}
// Bits 0-22 as a signed count of words.
constexpr int32_t VM_WordBranchOffset(uint32_t w) {
    return static_cast<int32_t>(w << 9) >> 9;
}
constexpr uint32_t VM_WordCompareKind(uint32_t w) {
    return (w >> 8) & 15u;
}
constexpr uint32_t VM_MakeWord(uint32_t topByte, uint32_t typeA, uint32_t typeB, uint32_t low16) {
    return (topByte << 24) | ((typeB & 15u) << 20) | ((typeA & 15u) << 16) | (low16 & 0xffffu);
}
constexpr uint32_t VM_MakeBranchWord(uint32_t topByte, int32_t offsetWords) {
    return (topByte << 24) | (static_cast<uint32_t>(offsetWords) & 0x7fffffu);
}

// Size by which the interpreter skips an operand of each type.
extern const uint8_t VM_OperandSizeTable[16];
// Size of each type's stack slot (0 for types that occupy none).
extern const uint8_t VM_StackSlotSizeTable[16];

// Operand size used by the loader's walk and the listing: as the operand
// size, except 0 for ".ds".
int VM_DataTypeSize(int type);
int VM_StackSlotSize(int type);
inline int VM_OperandSize(int type) {
    return VM_OperandSizeTable[type & 15];
}
// True when the handler of w reads an operand that the word does not carry
// (the load-time check refuses such code; the loops report it as an error).
bool VM_LacksOperand(uint32_t w);
// Bytes taken by the instruction whose word is w, operand included.
inline int VM_InstructionLength(uint32_t w) {
    return 4 + (VM_WordHasOperand(w) ? VM_OperandSizeTable[VM_WordTypeA(w)] : 0);
}
// The name of an instruction form by its top byte; "unknown" when none.
const char* VM_FormName(uint32_t topByte);
// ".d" ... ".e"; the empty text for type values without a suffix.
const char* VM_TypeSuffix(uint32_t type);

inline uint32_t VM_ReadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Line tables: pairs of {code position, text position}, ascending by code
// position, mapping a program position to an offset in the source text.
struct VMLinePair {
    uint32_t codePos;
    uint32_t textPos;
};

// The last pair whose code position is not above the position; null when
// there is none.
const VMLinePair* VM_FindLineEntry(const VMLinePair* pairs, int pairCount, int position);
// The same on a code record's line-table view (its length in bytes / 8 pairs).
class VMBuffer;
const VMLinePair* VM_FindLineEntry(const VMBuffer* table, int position);
// The line number of the pair in the source text, following "#line " marker
// lines; -1 without a pair. When outName is given it receives a malloc'd copy
// of the marker's name (null when no marker applies); the caller frees it.
int VM_GetLineNumber(const VMLinePair* pair, const char* text, char** outName);
// The source line that holds the pair, in a static buffer of 256 bytes.
const char* VM_GetSourceLine(const VMLinePair* pair, const char* text);

// What a blob may refer to. A count below 0 is not checked.
struct VMCodeLimits {
    int stringCount = 0;
    int debugStringCount = 0;
    int builtinFunctionCount = 0;
    int scriptCount = 0;
    int extensionFunctionCount = -1;
    int builtinVariableCount = 0;
    int instanceSlotCount = -1;
    int globalSlotCount = -1;
    int localSlotCount = -1;
    // The builtin "@@try_hook@@": the constant positions handed to it become
    // places where an exception may resume (-1 none).
    int tryHookFunction = -1;
};

// What the stack holds, slot by slot, at each instruction, as proven by the
// check. Slot kinds are the data types 0 to 6 and VM_SLOT_WITH, the record
// of a with block.
constexpr uint8_t VM_SLOT_WITH = 8;
constexpr int VM_MAX_SHAPE_SLOTS = 1024;

// One slot on top of the stack its parent describes; node 0 is the empty
// stack. known and value: a 32-bit constant the slot is known to hold.
struct VMShapeNode {
    int32_t parent;
    int32_t bytes;  // of the whole stack up to and including this slot
    uint8_t kind;
    uint8_t known;
    int32_t value;
};

struct VMCodeShapes {
    std::vector<VMShapeNode> nodes;
    // Per word position, the end of the code included: the stack before the
    // instruction there (-1 where no path leads), and for a call the stack
    // that is left when the call throws, its operands gone (-1 otherwise).
    std::vector<int32_t> before;
    std::vector<int32_t> thrown;
    // 1 where an exception may resume: the catch and finally positions of
    // try handlers, entered with the thrown value alone on the stack.
    std::vector<uint8_t> handler;
    // The try hook the handlers were found by.
    int32_t tryHook = -1;

    int32_t Before(int position) const {
        return position >= 0 && (position & 3) == 0 && static_cast<size_t>(position / 4) < before.size()
                   ? before[static_cast<size_t>(position / 4)]
                   : -1;
    }
    bool IsHandler(int position) const {
        return position >= 0 && (position & 3) == 0 && static_cast<size_t>(position / 4) < handler.size() &&
               handler[static_cast<size_t>(position / 4)] != 0;
    }
};

// Refuses a blob before it runs: instructions that run past the end, branch
// targets outside the code or inside an operand, a start outside the code,
// and string indices, variable slots, builtin variables, builtin functions,
// scripts and extension functions outside their tables. On refusal the
// reason is written to error and the result is false.
//
// Then it proves what every instruction finds on the stack, from the start
// and from every handler position: each instruction's operands must be
// slots of the kinds it reads, paths that meet must bring the same slots,
// and no path may take more than it pushed. When shapes is given it
// receives the proven stacks.
bool VM_CheckCode(const uint8_t* code, int length, int start, const VMCodeLimits& limits, char* error, size_t errorSize,
                  VMCodeShapes* shapes = nullptr);
