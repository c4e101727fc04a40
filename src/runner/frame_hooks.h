// What the frame and the step reach in subsystems that sit above the runner
// library or are not part of it: the graphics device and window, audio,
// particles and effects, physics, networking, Steam, extensions, saved games,
// the debugger and the run chain. Each member may be
// null; a null member does nothing (or answers the value its comment gives),
// so the frame and the step run headless with no subsystem installed.
#pragma once

#include <cstdint>

class CRoom;

// One joystick's position query: axes 0..65535, button n in bit n - 1.
struct JoystickState {
    uint32_t x;
    uint32_t y;
    uint32_t buttons;
};

struct FrameHooks {
    // ---- Frame ----
    // Once per frame: the sound hardware's tick and the audio engine's tick.
    void (*audioTick)() = nullptr;
    // The window-resize countdown: apply the pending window size; reset the device.
    void (*applyPendingWindowSize)() = nullptr;
    void (*resetDevice)() = nullptr;
    void (*startFrame)() = nullptr;
    void (*endFrame)(bool present) = nullptr;
    // The input's end of frame (virtual buttons drawn, pressed states aged).
    void (*inputEndFrame)() = nullptr;
    // A next game was chosen through the run chain (null: false).
    bool (*nextGameChosen)() = nullptr;
    // The debugger link: the game waits for a debugger to connect (null:
    // false); the per-frame tick; a profile dump asked on the command line
    // (null: none).
    bool (*waitingForDebugger)() = nullptr;
    void (*debugTick)() = nullptr;
    bool (*profileDump)(const char** file, int* intervalSeconds) = nullptr;

    // ---- Game start and stop ----
    // Extension initialisers and finalisers (null: success).
    bool (*extensionInit)() = nullptr;
    bool (*extensionFinal)() = nullptr;
    // The default cursor when shown, else none.
    void (*setCursor)(bool shown) = nullptr;
    void (*applyTextureInterpolation)() = nullptr;
    void (*stopAllAudio)() = nullptr;
    void (*resetTextState)() = nullptr;
    void (*resetRenderStates)() = nullptr;
    void (*freeVertexFormats)() = nullptr;
    // Gamepads are announced again after a restart.
    void (*announceGamepads)() = nullptr;

    // ---- Rooms ----
    // The two effect particle systems are cleared at room start.
    void (*clearEffects)() = nullptr;
    void (*windowFitToRoom)(CRoom* room) = nullptr;
    // The virtual buttons' pressed states are cleared at room end.
    void (*clearVirtualButtons)() = nullptr;
    // Layer changes queued by layer builtins, applied between phases.
    void (*applyLayerChanges)(CRoom* room) = nullptr;
    // The queued saved game (the -300 request): loads the file.
    void (*loadGame)(const char* fileName) = nullptr;
    // The process end of a headless run after the first room's creation
    // code (null: the process exits with the code). No game code may run
    // after it: not the room's other events, nor the room-end and game-end
    // events of the shut-down that follows.
    void (*exitProcess)(int code) = nullptr;
    // Frees what the program entry keeps per pass (game file and folders).
    void (*freeEntryGlobals)() = nullptr;

    // ---- Step ----
    // A game load queued by game_load is applied.
    void (*applyQueuedLoad)() = nullptr;
    // The per-step service pumps (achievements and the like).
    void (*serviceTick)() = nullptr;
    // The game window lost the focus to another application.
    void (*windowDeactivated)() = nullptr;
    // False while another window than the game's is active (null: true).
    bool (*mainWindowActive)() = nullptr;
    void (*pollNetwork)() = nullptr;
    void (*steamCallbacks)() = nullptr;
    // The room's physics world moves the instances with bodies.
    void (*physicsStep)(CRoom* room, int32_t roomSpeed, bool anyPath) = nullptr;
    void (*updateParticles)() = nullptr;
    void (*drawRoom)() = nullptr;
    // The room's views follow the instances they track.
    void (*viewsFollow)(CRoom* room) = nullptr;
    // The frame-timing bar's sections.
    void (*beginSection)(const char* name) = nullptr;
    void (*endSection)() = nullptr;

    // ---- Input for the event phases ----
    // The mouse in room coordinates (null: the window position of the last latch).
    int32_t (*mouseRoomX)(int device) = nullptr;
    int32_t (*mouseRoomY)(int device) = nullptr;
    // Joystick id 0 or 1; false when it cannot be read.
    bool (*joystickState)(int id, JoystickState* out) = nullptr;
};

// Installs the hooks; returns the previous set.
FrameHooks Run_SetHooks(const FrameHooks& hooks);
const FrameHooks& Run_Hooks();
