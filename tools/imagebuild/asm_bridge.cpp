// The builder's code goes through the bytecode assembler of tools/asm.
#include "asm/asm.h"
#include "image_builder.h"

namespace {

// Adapts the text assembler to the interface the image builder expects. The builder's three name
// lookups are passed in as the assembler's host, and the assembled module is then copied field by
// field into the builder's own structures. ImageBuilder_DefaultAssembler hands this routine out.
bool AssembleWithAsm(const std::string& text, const AssemblerNames& names, AssembledModule* out, std::string* error) {
    AsmHost host;
    host.builtinFunction = names.builtinFunction;
    host.builtinVariable = names.builtinVariable;
    host.extensionFunction = names.extensionFunction;
    AsmModule module;
    // Returning here leaves the caller's module as it was; out is reset only after the assembly
    // succeeded.
    if (!Asm_Assemble(text, host, &module, error)) return false;
    *out = AssembledModule();
    out->blob = module.blob;
    for (const AsmCode& code : module.codes) {
        AssembledCode entry;
        entry.name = code.name;
        entry.offset = code.offset;
        entry.length = code.length;
        entry.localCount = code.localCount;
        entry.argumentCount = code.argumentCount;
        entry.localNames = code.localNames;
        // Code and text positions keep their pairing and order; only the pair type changes.
        for (const VMLinePair& pair : code.lines)
            entry.lines.push_back({pair.codePos, pair.textPos});
        out->codes.push_back(entry);
    }
    for (const AsmScript& script : module.scripts)
        out->scripts.push_back({script.name, script.code});
    out->strings = module.strings;
    out->instanceNames = module.instanceNames;
    out->globalNames = module.globalNames;
    out->source = module.source;
    return true;
}

}  // namespace

AssembleRoutine ImageBuilder_DefaultAssembler() {
    return AssembleWithAsm;
}
