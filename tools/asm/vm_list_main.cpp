// vm-list: prints the instruction listing of a text-form program or of a raw
// bytecode blob.
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "asm/asm.h"
#include "core/console.h"

namespace {

// Lists bytecode instructions on standard output, either from a raw blob or from each code entry
// of a program it assembles first. The whole file is read, then the lister writes through a
// console object that forwards printf-style text to stdout, the same stream main uses for the
// entry headings, so headings and listings come out in order. The exit status is 2 for wrong
// arguments and 1 for a file that cannot be read or assembled.
class StdoutConsole : public tagIConsole {
public:
    void Output(const char* format, ...) override RUNNER_PRINTF(2, 3) {
        va_list args;
        va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::vfprintf(stdout, format, args);
#pragma GCC diagnostic pop
        va_end(args);
    }
};

bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Raw mode needs exactly three arguments, so the last one is the path in both modes.
    bool raw = argc == 3 && std::string(argv[1]) == "--raw";
    if (argc != 2 && !raw) {
        std::fprintf(stderr,
                     "usage: vm-list PROGRAM.asm    list every code entry of a text-form program\n"
                     "       vm-list --raw BLOB     list a raw bytecode blob (no names)\n");
        return 2;
    }
    std::string path = argv[argc - 1];
    std::string contents;
    if (!ReadFile(path, &contents)) {
        std::fprintf(stderr, "vm-list: cannot read %s\n", path.c_str());
        return 1;
    }
    StdoutConsole console;
    if (raw) {
        VM_ListCode(&console, reinterpret_cast<const uint8_t*>(contents.data()), static_cast<int>(contents.size()), "",
                    nullptr);
        return 0;
    }
    AsmModule module;
    std::string error;
    if (!Asm_Assemble(contents, AsmHost(), &module, &error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    // Built from the assembled module, which therefore has to stay alive for the whole loop.
    AsmListNames names(module);
    for (const AsmCode& code : module.codes) {
        std::printf("%s:\n", code.name.c_str());
        VM_ListCode(&console, module.CodeBytes(code), code.length, code.name.c_str(), &names);
    }
    return 0;
}
