#include "online/highscore.h"
#include "runner/entry.h"
#ifdef RUNNER_EMBEDDED_GAME
#include "game_code.h"
#endif

int main(int argc, char** argv) {
    Highscore_InstallHooks();
#ifdef RUNNER_EMBEDDED_GAME
    GameCode_InstallHooks();
#endif
    return Runner_Main(argc, argv);
}
