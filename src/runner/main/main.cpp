#include "graphics/function_d3d.h"
#include "runner/entry.h"
#include "runner/startup.h"

int main(int argc, char** argv) {
    RunnerStartupHooks hooks = Runner_StartupHooks();
    hooks.registerD3D = D3D_RegisterFunctions;
    Runner_SetStartupHooks(hooks);
    return Runner_Main(argc, argv);
}
