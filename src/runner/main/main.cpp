#include "graphics/function_d3d.h"
#include "online/highscore.h"
#include "online/interaction.h"
#include "resources/font_hooks.h"
#include "runner/entry.h"
#include "runner/startup.h"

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
    Font_InstallHooks();
    RunnerStartupHooks hooks = Runner_StartupHooks();
    hooks.registerD3D = D3D_RegisterFunctions;
    Runner_SetStartupHooks(hooks);
    return Runner_Main(argc, argv);
}
