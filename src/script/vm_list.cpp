/*
 * Turns bytecode into readable lines on a console. VM_ListCode walks a blob by feeding each
 * position that VM_ListInstruction returns back into it; one call decodes the instruction word,
 * prints its raw bytes, name and type suffixes, and lets AppendOperand render what follows. Names
 * are asked of a VMListNames object passed in by the caller, and a null object or a null answer
 * falls back to plain numbers or placeholder text.
 */
#include "script/vm_list.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/console.h"
#include "script/builtin_registry.h"
#include "script/bytecode.h"
#include "script/interpreter.h"
#include "script/variable.h"

namespace {

// The position takes 11 characters and a 12-byte instruction 24 hex digits, 35 in total, so a name
// at column 36 still has a space before it.
constexpr int kNameColumn = 36;
constexpr int kOperandColumn = 46;

void PadTo(std::string& line, size_t column) {
    if (line.size() < column) line.append(column - line.size(), ' ');
}

// "%f" without the process locale.
void AppendFixed(std::string& line, double value) {
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so the conversion fits.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec == std::errc()) line.append(buffer, result.ptr);
}

template <typename T>
void AppendInteger(std::string& line, T value) {
    // The longest 64-bit value takes 20 characters, so the conversion cannot run out of room and
    // its error code is not tested.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.append(buffer, result.ptr);
}

void AppendQuoted(std::string& line, const char* text, bool found, uint32_t index) {
    if (!found) {
        line += "<string ";
        AppendInteger(line, index);
        line += " outside the table>";
    } else if (text == nullptr) {
        line += "null";
    } else {
        line += '"';
        line += text;
        line += '"';
    }
}

void AppendOperand(std::string& line, uint32_t w, const uint8_t* operand, const char* codeName, VMListNames* names) {
    // Only types 0 to 7 carry operand bytes; ".e" lives in the word itself.
    uint32_t word = VM_OperandSize(static_cast<int>(VM_WordTypeA(w))) >= 4 ? VM_ReadWord(operand) : 0;
    switch (VM_WordTypeA(w)) {
        case VMTYPE_DOUBLE: {
            // Copied bytewise because an operand follows a 4-byte word and need not be aligned for
            // an 8-byte type.
            double d;
            std::memcpy(&d, operand, sizeof d);
            AppendFixed(line, d);
            break;
        }
        case VMTYPE_FLOAT: {
            float f;
            std::memcpy(&f, operand, sizeof f);
            AppendFixed(line, static_cast<double>(f));
            break;
        }
        case VMTYPE_INT: {
            auto value = static_cast<int32_t>(word);
            const char* name = nullptr;
            // A call operand below the script base is looked up as a builtin; from the base
            // upwards, or when the lookup finds nothing, the number is printed.
            if (VM_WordOpcode(w) == VMOP_Call && value < VM_FUNCTION_SCRIPT_BASE && names != nullptr)
                name = names->BuiltinName(value);
            if (name != nullptr) {
                line += name;
            } else {
                AppendInteger(line, value);
            }
            break;
        }
        case VMTYPE_LONG: {
            int64_t value;
            std::memcpy(&value, operand, sizeof value);
            AppendInteger(line, value);
            break;
        }
        case VMTYPE_BOOL:
            line += word == 1 ? "true" : "false";
            break;
        case VMTYPE_VARIABLE: {
            const char* name = nullptr;
            if ((word & VMREF_SCOPE_IN_WORD) != 0) {
                int scope = VM_WordLow16(w);
                // The flag marks the low 16 bits as an instance number, which the base moves out
                // of the range of plain scopes before the lookup.
                if ((word & VMREF_INSTANCE_SCOPE) != 0) scope += VM_INSTANCE_ID_BASE;
                if (names != nullptr)
                    name = names->VariableName(codeName, scope, static_cast<int>(word & VMREF_ID_MASK));
                if (name == nullptr) name = "<unknown variable>";
            } else {
                name = "unknown";
            }
            line += '$';
            line += name;
            line += '$';
            break;
        }
        case VMTYPE_STRING:
        case VMTYPE_DEBUGSTRING: {
            // Stays false when no names object is given, so the operand is then printed as an
            // index outside the table.
            bool found = false;
            const char* text = nullptr;
            if (names != nullptr) {
                auto index = static_cast<int>(word);
                text =
                    VM_WordTypeA(w) == VMTYPE_STRING ? names->String(index, &found) : names->DebugString(index, &found);
            }
            AppendQuoted(line, text, found, word);
            break;
        }
        case VMTYPE_NONE:
            AppendInteger(line, VM_WordLow16(w));
            break;
        default:
            break;
    }
}

class EngineListNames : public VMListNames {
public:
    const char* VariableName(const char* codeName, int scope, int id) override {
        return Variable_GetName(codeName, scope, id);
    }
    const char* BuiltinName(int index) override {
        BuiltinFunction* entry = Builtin_Entry(index);
        return entry != nullptr ? entry->name : nullptr;
    }
    const char* String(int index, bool* found) override { return VM_String(index, found); }
    const char* DebugString(int index, bool* found) override {
        const char* text = VM_GetHooks().debugString != nullptr ? VM_GetHooks().debugString(index) : nullptr;
        *found = text != nullptr;
        return text;
    }
};

}  // namespace

VMListNames* VM_EngineListNames() {
    // One shared instance; callers get a pointer to it and must not delete it.
    static EngineListNames names;
    return &names;
}

int VM_ListInstruction(tagIConsole* console, const uint8_t* code, int length, int position, const char* codeName,
                       VMListNames* names) {
    // Returning length on a bad position also ends the loop in VM_ListCode.
    if (code == nullptr || position < 0 || position + 4 > length) return length;
    uint32_t w = VM_ReadWord(code + position);
    // The listing skips operands by the interpreter's sizes, so that a
    // debugger string operand is not listed as an instruction.
    int size = VM_InstructionLength(w);
    bool truncated = position + size > length;
    // With length 10, an instruction of 12 bytes at position 4 is cut to 6: those bytes are
    // printed, the operand is not decoded, and the next position is 10.
    if (truncated) size = length - position;

    std::string line;
    char text[16];
    std::snprintf(text, sizeof text, "%08x : ", static_cast<unsigned>(position));
    line += text;
    for (int i = 0; i < size; ++i) {
        std::snprintf(text, sizeof text, "%02x", code[position + i]);
        line += text;
    }
    PadTo(line, kNameColumn);
    line += VM_FormName(VM_WordTopByte(w));
    bool oneType = (w & VM_WORD_ONE_TYPE) != 0;
    bool branchForm = (w & VM_WORD_BRANCH) != 0;
    if (!branchForm) {
        line += VM_TypeSuffix(VM_WordTypeA(w));
        if (!oneType) line += VM_TypeSuffix(VM_WordTypeB(w));
    }
    PadTo(line, kOperandColumn);
    if (VM_WordHasOperand(w)) {
        if (!truncated) AppendOperand(line, w, code + position + 4, codeName, names);
    } else if (branchForm) {
        // The branch offset counts 4-byte words from the branch word itself: at position 0x20 an
        // offset of -3 prints 0x00000014.
        std::snprintf(text, sizeof text, "0x%08x",
                      static_cast<unsigned>(position + 4 * static_cast<int64_t>(VM_WordBranchOffset(w))));
        line += text;
    }
    line += '\n';
    // Passed as an argument, since string operands in the line may contain percent signs. Without
    // a console the call still computes the next position.
    if (console != nullptr) console->Output("%s", line.c_str());
    return position + size;
}

void VM_ListCode(tagIConsole* console, const uint8_t* code, int length, const char* codeName, VMListNames* names) {
    // A tail shorter than one word is not listed: with length 10 the loop stops at position 8.
    for (int position = 0; position + 4 <= length;)
        position = VM_ListInstruction(console, code, length, position, codeName, names);
}
