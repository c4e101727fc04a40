// The instruction listing: one line per instruction with its position, its
// bytes, its name and types, and its operand.
#pragma once

#include <cstdint>

struct tagIConsole;

// The names a listing prints. The engine's own tables answer by default;
// host tools and tests supply theirs. A null answer prints a fallback.
class VMListNames {
public:
    virtual ~VMListNames() = default;
    // Name of a variable as seen from the code called codeName, for a scope
    // (100000 added for an instance number) and a variable id.
    virtual const char* VariableName(const char* codeName, int scope, int id) = 0;
    virtual const char* BuiltinName(int index) = 0;
    // Text of string-table entry index; found is false outside the table,
    // and a null result with found true is an entry without text.
    virtual const char* String(int index, bool* found) = 0;
    virtual const char* DebugString(int index, bool* found) = 0;
};

// Names from the engine: the variable-name tables, the builtin registry and
// the interpreter's string tables.
VMListNames* VM_EngineListNames();

// Prints the instruction at position to the console and returns the position
// of the next one. Never reads outside the length bytes of code.
int VM_ListInstruction(tagIConsole* console, const uint8_t* code, int length, int position, const char* codeName,
                       VMListNames* names);
// Lists every instruction of a blob from position 0.
void VM_ListCode(tagIConsole* console, const uint8_t* code, int length, const char* codeName, VMListNames* names);
