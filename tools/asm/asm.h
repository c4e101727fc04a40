// The bytecode assembler: turns the text form described in tools/README.md
// into bytecode, line tables, a string table and variable-name tables.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script/bytecode.h"
#include "script/vm_list.h"

// One code entry of a module. Its bytecode is blob[offset, offset + length);
// program positions, including those of the line table, count from offset.
struct AsmCode {
    std::string name;
    int offset = 0;
    int length = 0;
    int localCount = 0;
    int argumentCount = 0;
    std::vector<std::string> localNames;
    // Text positions point into AsmModule::source, at the start of the line
    // that holds the instruction.
    std::vector<VMLinePair> lines;
};

struct AsmScript {
    std::string name;
    int code = -1;  // index into AsmModule::codes
};

struct AsmModule {
    std::vector<uint8_t> blob;
    std::vector<AsmCode> codes;
    std::vector<AsmScript> scripts;
    // The string table; an empty optional is an entry without text.
    std::vector<std::optional<std::string>> strings;
    std::vector<std::string> debugStrings;
    std::vector<std::string> instanceNames;
    std::vector<std::string> globalNames;
    std::string source;

    const AsmCode* FindCode(const std::string& name) const;
    int FindScript(const std::string& name) const;
    const uint8_t* CodeBytes(const AsmCode& code) const { return blob.data() + code.offset; }
};

// Lookups the assembler leaves to its host; each answers -1 for an unknown
// name. Empty functions know no names.
struct AsmHost {
    std::function<int(const std::string&)> builtinFunction;
    std::function<int(const std::string&)> builtinVariable;
    std::function<int(const std::string&)> extensionFunction;
};

// Assembles text into module. On failure the result is false and error holds
// "line N: reason".
bool Asm_Assemble(const std::string& text, const AsmHost& host, AsmModule* module, std::string* error);

// The names of a module for the listing, looked up the way the engine's
// variable-name tables answer: scope -5 the globals, -7 and -12 the locals of
// the code, -1, -9, -11 and instance numbers the instance variables.
class AsmListNames : public VMListNames {
public:
    explicit AsmListNames(const AsmModule& module) : m_module(module) {}
    const char* VariableName(const char* codeName, int scope, int id) override;
    const char* BuiltinName(int) override { return nullptr; }
    const char* String(int index, bool* found) override;
    const char* DebugString(int index, bool* found) override;

private:
    const AsmModule& m_module;
};
