#include "graphics/graphics_hooks.h"
#include "runner/entry.h"

int main(int argc, char** argv) {
    Graphics_InstallHooks();
    return Runner_Main(argc, argv);
}
