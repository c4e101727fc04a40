#include "app/wiring.h"
#include "runner/entry.h"

#ifdef RUNNER_EMBEDDED_GAME
#include "game_code.h"
#endif

int main(int argc, char** argv) {
    Wiring_ConnectAll();
#ifdef RUNNER_EMBEDDED_GAME
    GameCode_InstallHooks();
#endif
    return Runner_Main(argc, argv);
}
