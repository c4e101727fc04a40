#include "online/highscore.h"
#include "runner/entry.h"

int main(int argc, char** argv) {
    Highscore_InstallHooks();
    return Runner_Main(argc, argv);
}
