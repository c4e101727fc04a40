// build-image: writes the data image (and, for games with code, its debug
// file) that a description asks for.
//
//   build-image DESCRIPTION.json -o IMAGE [--debug-file FILE]
#include <cstdio>
#include <cstring>
#include <string>

#include "image_builder.h"

// Command line front end that builds a data image from a JSON description and writes it to disk,
// with the debug file when one is asked for. Nothing is written until the build has succeeded, and
// the image goes first. Wrong usage exits with 2, a failed build or write with 1.
int main(int argc, char** argv) {
    std::string input, output, debugFile;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (strcmp(argv[i], "--debug-file") == 0 && i + 1 < argc) {
            debugFile = argv[++i];
        } else if (input.empty() && argv[i][0] != '-') {
            input = argv[i];
        } else {
            // An empty input doubles as the error mark: an unknown option, an option without its
            // value or a second description ends in the usage text below.
            input.clear();
            break;
        }
    }
    if (input.empty() || output.empty()) {
        fprintf(stderr, "usage: build-image DESCRIPTION.json -o IMAGE [--debug-file FILE]\n");
        return 2;
    }
    BuiltImage built;
    std::string error;
    if (!ImageBuilder_BuildFromFile(input, &built, &error)) {
        fprintf(stderr, "build-image: %s\n", error.c_str());
        return 1;
    }
    if (!ImageBuilder_WriteFile(output, built.image)) {
        fprintf(stderr, "build-image: cannot write %s\n", output.c_str());
        return 1;
    }
    if (!debugFile.empty() && !ImageBuilder_WriteFile(debugFile, built.debugFile)) {
        fprintf(stderr, "build-image: cannot write %s\n", debugFile.c_str());
        return 1;
    }
    return 0;
}
