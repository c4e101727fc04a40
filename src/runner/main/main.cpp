#include "audio/sound_hardware.h"
#include "graphics/device_frame.h"
#include "graphics/function_d3d.h"
#include "graphics/graphics_hooks.h"
#include "graphics/room_draw.h"
#include "graphics/texture_hooks.h"
#include "online/function_action.h"
#include "online/function_http.h"
#include "online/function_service.h"
#include "online/highscore.h"
#include "online/interaction.h"
#include "online/network.h"
#include "online/steam.h"
#include "physics/physics_runtime.h"
#include "online/http_client.h"
#include "resources/background.h"
#include "resources/font_hooks.h"
#include "resources/font_render_device.h"
#include "resources/sprite.h"
#include "resources/sprite_add.h"
#include "resources/sprite_graphics_device.h"
#include "resources/sprite_hooks.h"
#include "resources/resource_load.h"
#include "resources/sprite_table.h"
#include "runner/entry.h"
#include "runner/function_input.h"
#include "runner/startup.h"

#ifdef RUNNER_EMBEDDED_GAME
#include "game_code.h"
#endif

namespace {

// The interaction family reaches the highscore table, the input layer's
// routines and its file dialogs through its hooks; they must be in place
// before the family registers.
void ConnectInteraction() {
    InteractionHooks hooks = Interaction_SetHooks(InteractionHooks{});
    hooks.scoreClear = Score_Clear;
    hooks.scoreAdd = Score_Add;
    hooks.scoreGetValue = Score_GetValue;
    hooks.scoreGetName = Score_GetName;
    hooks.scoreShow = Score_Show;
    hooks.scoreSetDefaultName = Score_SetDefaultName;
    hooks.getOpenFilename = Dialog_GetOpenFilename;
    hooks.getSaveFilename = Dialog_GetSaveFilename;
    Interaction_SetHooks(hooks);

    InteractionInputRoutines input;
    input.keyboardGetNumlock = F_KeyboardGetNumlock;
    input.keyboardSetNumlock = F_KeyboardSetNumlock;
    input.keyboardKeyPress = F_KeyboardKeyPress;
    input.keyboardKeyRelease = F_KeyboardKeyRelease;
    input.keyboardCheckDirect = F_KeyboardCheckDirect;
    input.mouseCheckButton = F_MouseCheckButton;
    input.mouseCheckButtonPressed = F_MouseCheckButtonPressed;
    input.mouseCheckButtonReleased = F_MouseCheckButtonReleased;
    input.joystickExists = F_JoystickExists;
    input.joystickDirection = F_JoystickDirection;
    input.joystickName = F_JoystickName;
    input.joystickAxes = F_JoystickAxes;
    input.joystickButtons = F_JoystickButtons;
    input.joystickHasPov = F_JoystickHasPov;
    input.joystickCheckButton = F_JoystickCheckButton;
    input.joystickXpos = F_JoystickXpos;
    input.joystickYpos = F_JoystickYpos;
    input.joystickZpos = F_JoystickZpos;
    input.joystickRpos = F_JoystickRpos;
    input.joystickUpos = F_JoystickUpos;
    input.joystickVpos = F_JoystickVpos;
    input.joystickPov = F_JoystickPov;
    input.keyboardWait = F_KeyboardWait;
    input.mouseWait = F_MouseWait;
    Interaction_SetInputRoutines(input);
}

// The actions that draw or test sprites, or end and start the device's frame,
// reach the sprite table and the device here, where all libraries are visible.
void ConnectActions() {
    Action_Install();
    ActionOperations ops = Action_Operations();
    ops.spriteExists = Sprite_Exists;
    ops.spriteWidth = [](int32_t sprite) {
        CSprite* record = Sprite_Get(sprite);
        return record != nullptr ? record->m_width : 0;
    };
    ops.spriteDrawExt = [](int32_t sprite, int32_t subimage, float x, float y, float xscale, float yscale, float angle,
                           uint32_t colour, float alpha) {
        CSprite* record = Sprite_Get(sprite);
        if (record != nullptr) record->DrawExt(subimage, x, y, xscale, yscale, angle, colour, alpha);
    };
    ops.spriteReplace = [](int32_t sprite, const char* path, int32_t frames) {
        CSprite* record = Sprite_Get(sprite);
        return record != nullptr && Sprite_Replace(sprite, path, frames, record->m_precise, record->m_transparent,
                                                   record->m_smooth, record->m_preload, record->m_xOrigin,
                                                   record->m_yOrigin);
    };
    ops.backgroundExists = Background_Exists;
    ops.backgroundDrawTiled = [](int32_t background, float x, float y, float xscale, float yscale, bool htiled,
                                 bool vtiled, int32_t roomWidth, int32_t roomHeight, uint32_t colour, float alpha) {
        CBackground* record = Background_Get(background);
        if (record != nullptr)
            record->DrawTiled(x, y, xscale, yscale, htiled, vtiled, 0.0f, 0.0f, static_cast<float>(roomWidth),
                              static_cast<float>(roomHeight), colour, alpha);
    };
    ops.backgroundReplace = [](int32_t background, const char* path) {
        CBackground* record = Background_Get(background);
        return record != nullptr && Background_ReplaceFromFile(background, path, record->GetTransparent(),
                                                               record->GetSmooth(), record->GetPreload());
    };
    ops.drawRoom = Draw_Room;
    ops.endFrame = [] { GR_D3D_EndFrame(true); };
    ops.startFrame = [] { GR_D3D_StartFrame(); };
    Action_SetOperations(ops);
}

}  // namespace

int main(int argc, char** argv) {
    Audio_InstallRunnerHooks();
    Graphics_InstallHooks();
    // Before the textures' hooks, which free the textures after the backgrounds.
    Background_InstallHooks();
    Textures_InstallHooks();
    Highscore_InstallHooks();
    Interaction_Install();
    ConnectInteraction();
    Sprite_InstallHooks();
    Http_Install();
    Resource_SetHttpGet(LoadSave_HttpGet);
    Network_Install();
    Font_InstallHooks();
    Steam_Install();
    ConnectActions();
    Physics_Install();
    Service_Install();
    SpriteGraphicsDevice_Install();
    FontRenderDevice_Install();
    RunnerStartupHooks hooks = Runner_StartupHooks();
    hooks.registerD3D = D3D_RegisterFunctions;
    Runner_SetStartupHooks(hooks);
#ifdef RUNNER_EMBEDDED_GAME
    GameCode_InstallHooks();
#endif
    return Runner_Main(argc, argv);
}
