/*
 * Connects the runner's libraries to one another and then hands control to Runner_Main. Libraries
 * reach each other through tables of function pointers, which are filled here because this is
 * where all of them are visible. main makes the install calls, ConnectInteraction and
 * ConnectActions add the entries that cross from one library to another, and the startup hooks
 * come last. A table is changed by taking a copy, assigning fields and storing the copy, so an
 * assignment has no effect until the matching set call.
 */
#include "audio/audio_engine.h"
#include "audio/sound_hardware.h"
#include "debugger/debugger_link.h"
#include "graphics/device_frame.h"
#include "graphics/function_d3d.h"
#include "graphics/graphics_hooks.h"
#include "graphics/primitives.h"
#include "graphics/room_draw.h"
#include "graphics/texture_hooks.h"
#include "graphics/window_builtins.h"
#include "online/function_action.h"
#include "online/function_http.h"
#include "online/function_service.h"
#include "online/highscore.h"
#include "online/interaction.h"
#include "online/network.h"
#include "online/steam.h"
#include "physics/physics_runtime.h"
#include "resources/debug_overlay_device.h"
#include "resources/font_hooks.h"
#include "resources/font_render_device.h"
#include "resources/sprite.h"
#include "resources/sprite_graphics_device.h"
#include "resources/sprite_hooks.h"
#include "resources/sprite_table.h"
#include "resources/text.h"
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
    // Starts from the table this call hands back, so fields that are not assigned below keep the
    // values they had in it. The empty table passed in is only in place until the second
    // Interaction_SetHooks call stores the filled one.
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

    // Built from a default object instead of a copy of the current routines, so a routine left out
    // here keeps its default member value.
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

// The actions that draw sprites, text and shapes, play sounds, change the
// window, or end and start the device's frame reach those libraries here,
// where all libraries are visible.
void ConnectActions() {
    // Must come before Action_Operations, so that the copy taken next already holds whatever the
    // install put there and storing it back does not undo that.
    Action_Install();
    ActionOperations ops = Action_Operations();
    ops.spriteExists = Sprite_Exists;
    // Sprite_Get can give null, so an unknown sprite index reports a width of 0 instead of being
    // dereferenced.
    ops.spriteWidth = [](int32_t sprite) {
        CSprite* record = Sprite_Get(sprite);
        return record != nullptr ? record->m_width : 0;
    };
    ops.spriteDrawExt = [](int32_t sprite, int32_t subimage, float x, float y, float xscale, float yscale, float angle,
                           uint32_t colour, float alpha) {
        // An index without a sprite draws nothing and reports nothing.
        CSprite* record = Sprite_Get(sprite);
        if (record != nullptr) record->DrawExt(subimage, x, y, xscale, yscale, angle, colour, alpha);
    };
    ops.textDraw = Text_Draw;
    ops.textDrawTransformed = [](float x, float y, const char* text, float xscale, float yscale, float angle) {
        // The operation has no parameters for the two values after the text, so both are fixed at
        // -1 here.
        Text_DrawTransformed(x, y, text, -1, -1, xscale, yscale, angle);
    };
    ops.setFont = Text_SetFont;
    ops.setHAlign = Text_SetHAlign;
    ops.setColour = Draw_SetColour;
    ops.drawRectangle = Draw_Rectangle;
    ops.drawRectangleColour = Draw_RectangleColour;
    ops.drawEllipse = Draw_Ellipse;
    ops.drawEllipseColour = Draw_EllipseColour;
    ops.drawLine = Draw_Line;
    ops.drawArrow = Draw_Arrow;
    ops.drawHealthbar = [](float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t minimum,
                           uint32_t middle, uint32_t maximum, int32_t direction, bool showBack, bool showBorder) {
        // The operation carries the amount as a double and the drawing routine takes a float, so
        // the value is narrowed here; the rest pass through in the same order.
        Draw_Healthbar(x1, y1, x2, y2, static_cast<float>(amount), back, minimum, middle, maximum, direction, showBack,
                       showBorder);
    };
    ops.audioPlaySound = [](int32_t sound, double priority, bool loop) {
        // Adapts the types: priority narrows to float, and the loop flag becomes 1 or 0.
        Audio_PlaySound(sound, static_cast<float>(priority), loop ? 1 : 0);
    };
    ops.audioStopSound = Audio_StopSound;
    ops.audioIsPlaying = Audio_IsPlaying;
    ops.windowSetFullScreen = Window_SetFullScreen;
    ops.windowGetFullScreen = Window_GetFullScreen;
    ops.windowSetCursor = Window_SetCursor;
    ops.drawRoom = Draw_Room;
    // Wrapped in a lambda because the operation takes no arguments while GR_D3D_EndFrame needs
    // one.
    ops.endFrame = [] { GR_D3D_EndFrame(true); };
    ops.startFrame = [] { GR_D3D_StartFrame(); };
    Action_SetOperations(ops);
}

}  // namespace

// The installs run before Runner_Main, so the tables are filled by the time the runner uses them.
// ConnectInteraction and ConnectActions each follow the installs of the libraries whose functions
// they hand out or adapt only by address, so a new cross-library entry belongs in those two
// functions, not in this list.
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
    SpriteGraphicsDevice_Install();
    FontRenderDevice_Install();
    DebugOverlayDevice_Install();
    Debugger_Install();
    // Changes one field of the current startup hooks and stores the whole set again, so hooks
    // placed there by the installs above are kept.
    RunnerStartupHooks hooks = Runner_StartupHooks();
    hooks.registerD3D = D3D_RegisterFunctions;
    Runner_SetStartupHooks(hooks);
#ifdef RUNNER_EMBEDDED_GAME
    // Present only in builds that define RUNNER_EMBEDDED_GAME, and placed after the startup hooks
    // are stored, so it sees them in their final form.
    GameCode_InstallHooks();
#endif
    // The runner's result becomes the exit code of the process.
    return Runner_Main(argc, argv);
}
