#include "online/highscore.h"
#include "online/interaction.h"
#include "resources/sprite_hooks.h"
#include "runner/entry.h"

namespace {

// The interaction family reaches the highscore table through its hooks.
void ConnectHighscores() {
    InteractionHooks hooks = Interaction_SetHooks(InteractionHooks{});
    hooks.scoreClear = Score_Clear;
    hooks.scoreAdd = Score_Add;
    hooks.scoreGetValue = Score_GetValue;
    hooks.scoreGetName = Score_GetName;
    hooks.scoreShow = Score_Show;
    hooks.scoreSetDefaultName = Score_SetDefaultName;
    Interaction_SetHooks(hooks);
}

}  // namespace

int main(int argc, char** argv) {
    Highscore_InstallHooks();
    Interaction_Install();
    ConnectHighscores();
    Sprite_InstallHooks();
    return Runner_Main(argc, argv);
}
