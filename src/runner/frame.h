// The frame: pacing to the room speed, one step between the device's frame
// begin and end, and the room-change request acted on at the end of the
// frame. Also the game run state (score, lives, health, their captions, the
// step counter, the current room), the run-time rooms, and the room
// transitions with the carrying of persistent instances between rooms.
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/instance.h"

class CRoom;

// The room-change request: -1 none, a room index, or one of these.
constexpr int32_t ROOM_CHANGE_NONE = -1;
constexpr int32_t ROOM_CHANGE_END_GAME = -100;
constexpr int32_t ROOM_CHANGE_RESTART = -200;
constexpr int32_t ROOM_CHANGE_LOAD_GAME = -300;
constexpr int32_t ROOM_CHANGE_ABORT = -400;

// The value of the application surface before the device makes it.
constexpr int32_t APPLICATION_SURFACE_UNSET = -1;

// The game run state that builtin variables and the game save read and write.
struct RunGameState {
    int32_t score;
    int32_t lives;
    double health;
    bool showScore;
    bool showLives;
    bool showHealth;
    // Memory-manager texts; captionScore and captionLives start empty (null).
    char* captionScore;
    char* captionLives;
    char* captionHealth;
    int32_t cursorSprite;
    int32_t transitionKind;
    // Increased at the end of every step.
    int64_t stepCounter;
    // draw_enable_drawevent.
    bool automaticDrawing;
    int32_t viewCurrent;
    int32_t gameId;
    int32_t applicationSurface;
    bool applicationSurfaceDraw;
    int32_t initialWindowWidth;
    int32_t initialWindowHeight;
    int32_t surfaceWidth;
    int32_t surfaceHeight;
    // Set whenever show_score or a caption setting was assigned by the game.
    bool captionSet;
    // The saved game that the -300 request loads; a memory-manager text or null.
    char* savedGameName;
};
extern RunGameState Run_Game;

// Frame timing; times are microseconds of Timing_GetTime.
struct FrameTiming {
    int64_t frameStart;
    // The planned end of the last frame.
    int64_t lastFrameTime;
    int64_t sleep;
    int32_t framesThisSecond;
    int64_t secondStart;
    // The frames counted in the last whole second (the fps variable).
    int32_t fps;
    // The wall-clock time of the frame, in seconds.
    int64_t wallClock;
    bool frameSleep;
    // Frames until the pending window size is applied (2 and up) or the
    // device is reset (1).
    int32_t resizeCountdown;
};
extern FrameTiming Run_Timing;

// ---- State ----

int32_t Run_RoomChangeRequest();
void Run_SetRoomChangeRequest(int32_t request);
// Null before the first room starts and after the game stops.
CRoom* Run_CurrentRoom();
int32_t Run_CurrentRoomIndex();
void Run_SetCurrentRoom(CRoom* room);
// A loaded game: the running room table made exactly `count` slots long
// (rooms in dropped slots are deleted), a slot's room replaced (the old one
// deleted) and the current room set with its index.
void Run_ResizeRunningRooms(int32_t count);
void Run_ReplaceRunningRoom(int32_t index, CRoom* room);
void Run_SetCurrentRoomAt(int32_t index, CRoom* room);
bool Run_IsRunning();
void Run_SetRunning(bool running);
// Set by the debugger link; while set, frames skip the step.
bool Run_DebugPaused();
void Run_SetDebugPaused(bool paused);
// The run-time copy of a room while it exists (a persistent room keeps
// its copy after the game left it); null otherwise.
CRoom* Run_RunningRoom(int32_t index);
int32_t Run_RunningRoomCount();
// The instances carried out of the room that ended, until the next room takes them.
int32_t Run_CarriedCount();
CInstance* Run_CarriedInstance(int32_t index);

// ---- Pacing ----

// The microseconds a frame sleeps at that room speed when `elapsed`
// microseconds passed since the planned end of the previous frame: what is
// left of 1,000,000 / speed, never below 0, truncated, at most one second.
int64_t Run_PacingSleep(int32_t roomSpeed, int64_t elapsed);
// Counts a frame that ends (as planned) at lastFrameTime into the fps figure.
void Run_CountFrame(int64_t lastFrameTime);
// Frame sleeping (on at start); a run without it goes as fast as it can.
void Run_SetFrameSleep(bool on);

// ---- The run ----

// One frame; returns the room speed (at least 1), or 60 without a room or
// when the run stops.
int Run_Frame();
// Starts the run at the end of start-up.
void Run_Start();
void Run_EnterMainLoop();
void StartGame();
void StopGame();
// Ends the current room; with gameEnd also performs the game-end event.
void Run_EndRoom(bool gameEnd);
void Run_StartRoom(int32_t roomIndex, bool gameStart);
void Run_ChangeRoom(int32_t roomIndex);
// The -300 request: loads the queued saved game.
void Run_LoadSavedGame();
void Run_FreeCarriedInstances();

void Runner_InitGlobals();
void Runner_FreeGlobals();

// ---- Connections ----

// The frame's and step's answers to what instances ask of the world. The
// physics subsystem derives from it to give instances their bodies.
class RunnerInstanceWorld : public IInstanceWorld {
public:
    int64_t Step_EventCounter() override;
    void Step_AddObjectChange(CInstance* instance) override;
    void Step_AddDepthChange(CInstance* instance) override;
    CRoom* Room_Current() override;
    int32_t Room_Speed(CRoom* room) override;
    bool Room_PhysicsWorld(CRoom* room, float* metresPerPixel) override;
    void Instance_AddBuiltinAccessors(CInstance* instance) override;
};

// Installs the frame's side of the hooks of instances, rooms, event delivery
// and the asynchronous request list (a RunnerInstanceWorld unless one is
// given), keeping every other hook of theirs; called at start-up.
void Run_InstallWorld(IInstanceWorld* world = nullptr);
