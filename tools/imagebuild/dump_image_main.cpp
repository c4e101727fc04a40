// dump-image: lists a data image's chunks, counts and header fields.
//
//   dump-image IMAGE
#include <cstdio>
#include <string>
#include <vector>

#include "image_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: dump-image IMAGE\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!ImageBuilder_ReadFile(argv[1], &bytes)) {
        fprintf(stderr, "dump-image: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text = ImageBuilder_Dump(bytes.data(), bytes.size());
    fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
