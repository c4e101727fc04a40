#include "online/highscore.h"
#include "online/interaction.h"
#include "runner/entry.h"

int main(int argc, char** argv) {
    Highscore_InstallHooks();
    Interaction_Install();
    return Runner_Main(argc, argv);
}
