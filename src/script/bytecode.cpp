#include "script/bytecode.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/code.h"

const uint8_t VM_OperandSizeTable[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t VM_StackSlotSizeTable[16] = {8, 4, 4, 8, 4, 16, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

struct FormNames {
    const char* names[256];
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
    static bool InTable(int64_t index, int count) { return count < 0 || (index >= 0 && index < count); }

    const uint8_t* m_code;
    int m_length;
    const VMCodeLimits& m_limits;
    char* m_error;
    size_t m_errorSize;
};

bool CodeChecker::Fail(const char* format, ...) {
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
    if ((ref & VMREF_SCOPE_IN_WORD) != 0 && (ref & VMREF_INSTANCE_SCOPE) == 0) {
        int32_t scope = VM_WordLow16(w);
        // These scopes look variables up by name or address call arguments;
        // their slot reads are bounded where they happen.
        if (scope <= VM_SCOPE_PROPERTY && scope >= VM_SCOPE_NO_VARIABLE) return true;
        if (scope == VM_SCOPE_GLOBAL || scope == VM_SCOPE_GLOBAL_OR_SELF) table = kGlobalSlots;
        if (scope == VM_SCOPE_LOCAL || scope == VM_SCOPE_LOCAL_OR_SELF) table = kLocalSlots;
    }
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
    if (VM_LacksOperand(w)) return Fail("instruction at 0x%08x lacks its operand", pos);
    uint32_t operand = needed > 0 ? VM_ReadWord(m_code + pos + 4) : 0;

    switch (op) {
        case VMOP_Branch:
        case VMOP_BranchTrue:
        case VMOP_BranchFalse:
        case VMOP_PushEnv:
        case VMOP_PopEnv: {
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
    for (int pos = 0; pos < m_length;) {
        uint32_t w = VM_ReadWord(m_code + pos);
        int next = pos + VM_InstructionLength(w);
        if (next > m_length) return Fail("instruction at 0x%08x runs past the end of the code", pos);
        starts[static_cast<size_t>(pos / 4)] = true;
        pos = next;
    }
    starts[static_cast<size_t>(m_length / 4)] = true;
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

}  // namespace

int VM_DataTypeSize(int type) {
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
    if (outName != nullptr) *outName = nullptr;
    if (pair == nullptr) return -1;
    if (text == nullptr) text = "";
    auto length = static_cast<int64_t>(std::strlen(text));
    int64_t s = pair->textPos;
    if (s > length - 1) s = length - 1;
    if (s < 0) return -1;

    int count = 0;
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
    static char line[256];
    if (pair == nullptr) return "<unknown source line>";
    if (text == nullptr) text = "";

    int64_t characters = 0;
    for (const char* p = text; *p != '\0'; DecodeChar(p))
        ++characters;
    int64_t n = pair->textPos;
    if (n > characters - 1) n = characters - 1;

    const char* p = text;
    const char* lineStart = text;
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
        if (used + size > sizeof line - 1) break;
        std::memcpy(line + used, bytes, size);
        used += size;
    }
    line[used] = '\0';
    return line;
}

bool VM_CheckCode(const uint8_t* code, int length, int start, const VMCodeLimits& limits, char* error,
                  size_t errorSize) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    return CodeChecker(code, length, limits, error, errorSize).Run(start);
}

bool VM_LacksOperand(uint32_t w) {
    int needed = OperandBytesRead(w);
    return needed > 0 && (!VM_WordHasOperand(w) || VM_OperandSizeTable[VM_WordTypeA(w)] < needed);
}
