// vm-asm: assembles a text-form program into a bytecode blob.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "asm/asm.h"

int main(int argc, char** argv) {
    std::string input;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A trailing -o has no value to take, so it falls through to the last branch and ends in
        // the usage text.
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (input.empty() && arg[0] != '-') {
            input = arg;
        } else {
            // An unknown option or a second input clears input, so the check below prints the
            // usage and exits with code 2.
            input.clear();
            break;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr,
                     "usage: vm-asm INPUT.asm [-o OUTPUT.bin]\n"
                     "Writes the bytecode of every code entry to OUTPUT (INPUT with .bin by default) and prints\n"
                     "one line per entry: name, offset, length, locals, arguments.\n");
        return 2;
    }
    // game.asm becomes game.bin; in a name without any dot rfind gives npos, so the whole name is
    // kept and .bin is added.
    if (output.empty()) output = input.substr(0, input.rfind('.')) + ".bin";

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vm-asm: cannot read %s\n", input.c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AsmModule module;
    std::string error;
    // The host's functions are empty, so no builtin or extension names are known here.
    if (!Asm_Assemble(text, AsmHost(), &module, &error)) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(module.blob.data()), static_cast<std::streamsize>(module.blob.size()));
    // Covers a failed open too: writing to such a stream leaves it in the failed state.
    if (!out) {
        std::fprintf(stderr, "vm-asm: cannot write %s\n", output.c_str());
        return 1;
    }
    for (const AsmCode& code : module.codes)
        std::printf("%s %d %d %d %d\n", code.name.c_str(), code.offset, code.length, code.localCount,
                    code.argumentCount);
    return 0;
}
