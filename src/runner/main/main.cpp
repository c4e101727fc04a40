#include "audio/sound_hardware.h"
#include "graphics/device_frame.h"
#include "graphics/function_d3d.h"
#include "graphics/graphics_hooks.h"
#include "graphics/room_draw.h"
#include "graphics/texture_hooks.h"
#include "graphics/views_mapping.h"
#include "online/function_action.h"
#include "online/function_http.h"
#include "online/function_service.h"
#include "online/highscore.h"
#include "online/interaction.h"
#include "online/network.h"
#include "online/steam.h"
#include "physics/physics_runtime.h"
#include "resources/font_hooks.h"
#include "resources/font_render_device.h"
#include "resources/sprite.h"
#include "resources/sprite_graphics_device.h"
#include "resources/sprite_hooks.h"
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
    ops.drawRoom = Draw_Room;
    ops.endFrame = [] { GR_D3D_EndFrame(true); };
    ops.startFrame = [] { GR_D3D_StartFrame(); };
    Action_SetOperations(ops);
}

// The platform-service builtins reach the GUI layer settings and the
// application surface, which the draw pass keeps.
void ConnectServices() {
    ServiceHooks hooks = Service_SetHooks(ServiceHooks{});
    hooks.letterboxRect = [](float* left, float* top, float* width, float* height) {
        int32_t l, t, r, b;
        GR_Window_GetLetterboxRect(&l, &t, &r, &b);
        *left = static_cast<float>(l);
        *top = static_cast<float>(t);
        *width = static_cast<float>(r - l);
        *height = static_cast<float>(b - t);
    };
    hooks.readGuiSettings = [](ServiceGuiSettings* out) {
        const DrawPassState& s = GR_DrawPass;
        out->width = s.guiWidth;
        out->height = s.guiHeight;
        out->maximise = s.guiMaximise;
        out->xScale = s.guiMaxScaleX;
        out->yScale = s.guiMaxScaleY;
        out->xOffset = s.guiMaxOffsetX;
        out->yOffset = s.guiMaxOffsetY;
    };
    hooks.writeGuiSettings = [](const ServiceGuiSettings& in) {
        DrawPassState& s = GR_DrawPass;
        s.guiWidth = in.width;
        s.guiHeight = in.height;
        s.guiMaximise = in.maximise;
        s.guiMaxScaleX = in.xScale;
        s.guiMaxScaleY = in.yScale;
        s.guiMaxOffsetX = in.xOffset;
        s.guiMaxOffsetY = in.yOffset;
    };
    hooks.guiPassRunning = [] { return GR_DrawPass.guiPhase; };
    hooks.recomputeGuiView = Draw_SetGUIView;
    hooks.appSurfaceEnabled = [] { return GR_DrawPass.surfaceEnabled; };
    hooks.setAppSurfaceEnabled = [](bool on) { GR_DrawPass.surfaceEnabled = on; };
    hooks.saveAppSurfaceSize = Draw_SaveApplicationSurfaceSize;
    Service_SetHooks(hooks);
}

}  // namespace

int main(int argc, char** argv) {
    Audio_InstallRunnerHooks();
    Graphics_InstallHooks();
    Textures_InstallHooks();
    Highscore_InstallHooks();
    Interaction_Install();
    ConnectInteraction();
    Sprite_InstallHooks();
    Http_Install();
    Network_Install();
    Font_InstallHooks();
    Steam_Install();
    ConnectActions();
    Physics_Install();
    Service_Install();
    ConnectServices();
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
