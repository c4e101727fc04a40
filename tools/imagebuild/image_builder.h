// The data-image builder: turns a description of a game (JSON, documented in
// tools/README.md, or the structures of description.h) into a data image the
// runner loads, and optionally the debug-information file beside it. The
// same description always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "description.h"

// What the builder needs of the bytecode assembler: the code of the
// description assembled into one blob of code entries, with the name tables
// its ids refer to.
struct AssembledLine {
    uint32_t codePos;
    uint32_t textPos;
};
struct AssembledCode {
    std::string name;
    // The entry's bytecode is blob[offset, offset + length).
    int offset = 0;
    int length = 0;
    int localCount = 0;
    int argumentCount = 0;
    std::vector<std::string> localNames;
    std::vector<AssembledLine> lines;
};
struct AssembledScript {
    std::string name;
    int code = -1;
};
struct AssembledModule {
    std::vector<uint8_t> blob;
    std::vector<AssembledCode> codes;
    std::vector<AssembledScript> scripts;
    std::vector<std::optional<std::string>> strings;
    std::vector<std::string> instanceNames;
    std::vector<std::string> globalNames;
    std::string source;
};
// The lookups the builder answers for the assembler; -1 for "not one of these".
struct AssemblerNames {
    std::function<int(const std::string&)> builtinFunction;
    std::function<int(const std::string&)> builtinVariable;
    std::function<int(const std::string&)> extensionFunction;
};
using AssembleRoutine = bool (*)(const std::string& text, const AssemblerNames& names, AssembledModule* module,
                                 std::string* error);
// The assembler in use; null restores the bytecode assembler of tools/asm
// (none when the build has no assembler).
void ImageBuilder_SetAssembler(AssembleRoutine routine);
AssembleRoutine ImageBuilder_DefaultAssembler();

// The placeholder ids the builder hands the assembler for names the runner
// resolves at load: builtin variables and builtin functions. References with
// other ids are written as they are.
constexpr int IMAGEBUILD_BUILTIN_VARIABLE_BASE = 9000;
constexpr int IMAGEBUILD_BUILTIN_FUNCTION_BASE = 90000;

struct BuiltImage {
    std::vector<uint8_t> image;
    // Empty when the description has no code.
    std::vector<uint8_t> debugFile;
};

bool ImageBuilder_Build(const ImageDescription& description, BuiltImage* out, std::string* error);
// baseDir: the folder PNG paths and the code file are relative to.
bool ImageBuilder_ParseJson(const std::string& json, const std::string& baseDir, ImageDescription* out,
                            std::string* error);
bool ImageBuilder_BuildFromJson(const std::string& json, const std::string& baseDir, BuiltImage* out,
                                std::string* error);
bool ImageBuilder_BuildFromFile(const std::string& path, BuiltImage* out, std::string* error);

// A text listing of an image's chunks, counts and header fields, for
// debugging and for tests. Never fails: what cannot be read is said so.
std::string ImageBuilder_Dump(const uint8_t* image, size_t size);

bool ImageBuilder_ReadFile(const std::string& path, std::vector<uint8_t>* bytes);
bool ImageBuilder_WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
