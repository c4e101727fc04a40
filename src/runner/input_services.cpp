/*
 * Fills the input and frame hook tables with the functions of the neighbouring modules, so that
 * the input core need not include them. Input_InstallServices has to run before IO_Init, which
 * calls two of the hooks installed here.
 */
#include "runner/input_services.h"

#include "core/hook_table.h"
#include "platform/sdl/sdl_keyboard.h"
#include "runner/frame_hooks.h"
#include "runner/function_input.h"
#include "runner/game_save.h"
#include "runner/gamepad.h"
#include "runner/input.h"
#include "runner/input_record.h"
#include "runner/options.h"
#include "runner/virtual_buttons.h"

namespace {

void OpenRecordOrPlayback() {
    const RunnerOptionState& o = Runner_Options();
    // One file name option serves both modes; the mode flags decide whether it is read or written.
    IO_OpenRecordOrPlayback(o.record, o.playback, o.recordFile.c_str());
}

// Writes the outputs only on success, which lets the caller keep its last position when false
// comes back.
bool CursorScreenPosition(int32_t* x, int32_t* y) {
    int sx = 0;
    int sy = 0;
    if (!SdlMouse_ScreenPosition(&sx, &sy)) return false;
    *x = sx;
    *y = sy;
    return true;
}

// Releases what the input side holds, including a queued load, which would otherwise outlive the
// shutdown.
void Shutdown() {
    Gamepad_FreeAll();
    IO_CloseRecordOrPlayback();
    IO_FreeVirtualButtons();
    IO_ClearSyntheticKeys();
    Game_ClearQueuedLoad();
}

}  // namespace

void Input_InstallServices() {
    Hooks_Change(IO_Hooks, IO_SetHooks, [](InputHooks& input) {
        input.playingBack = IO_PlayingBack;
        input.readPlaybackFrame = IO_PlaybackReadFrame;
        input.recording = IO_Recording;
        input.writeRecordedFrame = IO_RecordWriteFrame;
        input.pollGamepads = XInput_Poll;
        input.updateVirtualButtons = IO_UpdateVirtualButtons;
        input.openRecordOrPlayback = OpenRecordOrPlayback;
        input.createVirtualButtons = IO_CreateVirtualButtons;
        input.shutdown = Shutdown;
        input.cursorScreenPosition = CursorScreenPosition;
    });

    // The lambda sets only these four members and leaves the rest of the frame hooks as it
    // receives them.
    Hooks_Change(Run_Hooks, Run_SetHooks, [](FrameHooks& frame) {
        frame.inputEndFrame = IO_EndFrame;
        frame.clearVirtualButtons = IO_DeleteAllVirtualButtons;
        frame.announceGamepads = Gamepad_AnnounceAll;
        frame.joystickState = Joystick_State;
    });

    Game_InstallSaveHooks();
}
