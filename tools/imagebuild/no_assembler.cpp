// Builds without the bytecode assembler: descriptions with code are refused.
#include "image_builder.h"

AssembleRoutine ImageBuilder_DefaultAssembler() {
    return nullptr;
}
