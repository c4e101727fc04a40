/*
 * Drives the game: Run_Start begins a game, and each Run_Frame waits for its time slot, runs one
 * step and then acts on the request that the step left in g_request. A room change is Run_EndRoom
 * followed by Run_StartRoom; persistent instances cross between the two as copies in g_carried,
 * and persistent rooms wait in g_runningRooms for a later visit. Audio, window, input and debugger
 * work is reached through g_hooks, whose entries may be null. Run_InstallWorld hands the room
 * state kept here to the instance, room, async and event code.
 */
#include "runner/frame.h"
#include "script/object/js_object.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/carray.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/text_util.h"
#include "core/timing.h"
#include "runner/async_request.h"
#include "runner/event.h"
#include "runner/frame_hooks.h"
#include "runner/game_options.h"
#include "runner/input.h"
#include "runner/layer.h"
#include "runner/object.h"
#include "runner/object_table.h"
#include "runner/room.h"
#include "runner/step.h"
#include "runner/step_events.h"
#include "runner/timeline.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/object_base.h"
#include "script/runner_hooks.h"
#include "script/variable.h"

RunGameState Run_Game = {};
FrameTiming Run_Timing = {};

namespace {

// Used while there is no current room, and returned by Run_Frame when the game has stopped.
constexpr int kDefaultSpeed = 60;
constexpr int kCarriedStart = 10;
constexpr int kCarriedGrowth = 6;

FrameHooks g_hooks;

bool g_running = false;
bool g_debugPaused = false;
// Zero or more is the index of a requested room; the named requests are negative. Event delivery
// reads this variable through its address, so it must stay the one place where the request is
// kept.
int32_t g_request = ROOM_CHANGE_NONE;
CRoom* g_currentRoom = nullptr;
int32_t g_currentRoomIndex = -1;
// One slot per room index. Null means that the next visit builds the room afresh; a stored
// persistent room stays in its slot while another room runs.
cARRAY_CLASS<CRoom> g_runningRooms;

// Copies of persistent instances on their way between two rooms. They belong to this array until
// PlaceCarriedInstances or Run_FreeCarriedInstances deletes them.
CInstance** g_carried = nullptr;
int32_t g_carriedCount = 0;
int32_t g_carriedCapacity = 0;

RunnerInstanceWorld g_defaultWorld;

void FreeText(char** text) {
    // The pointer is cleared because these texts are released both in Runner_FreeGlobals and in
    // Runner_InitGlobals; a stale pointer would be freed twice.
    MemoryManager_Free(*text);
    *text = nullptr;
}

// Null is accepted because callers pass g_currentRoom after events have run, and ForgetRunningRoom
// may have cleared it by then.
void RemoveMarked(CRoom* room) {
    if (room != nullptr) room->DeleteMarked();
}

// Frees only the array, not the instances in it, so those must be deleted beforehand. A capacity
// of 0 leaves no array at all.
void CarriedReset(int32_t capacity) {
    MemoryManager_Free(g_carried);
    g_carried = nullptr;
    g_carriedCount = 0;
    g_carriedCapacity = capacity;
    if (capacity > 0)
        g_carried = static_cast<CInstance**>(
            MemoryManager_Alloc(static_cast<size_t>(capacity) * sizeof(CInstance*), __FILE__, __LINE__, true));
}

void CarriedAppend(CInstance* instance) {
    // Growth is by a fixed step: a full array of 10 goes to 16, then to 22. After CarriedReset(0)
    // count and capacity are both 0, so the first append allocates 6.
    if (g_carriedCount == g_carriedCapacity) {
        g_carriedCapacity += kCarriedGrowth;
        g_carried = MemoryManager_ReallocTyped(g_carried, static_cast<size_t>(g_carriedCapacity) * sizeof(CInstance*));
    }
    g_carried[g_carriedCount++] = instance;
}

// An instance that never was in a room's lists (a carried copy, the
// stand-in self of room creation code) leaves the step's lists as it goes.
void DeleteLooseInstance(CInstance* instance) {
    // Must come before the delete, or the step's lists would keep a pointer to freed memory.
    Run_ForgetInstance(instance);
    delete instance;
}

CInstance* FindById(const CInstanceList& list, int32_t id) {
    for (CInstance* instance = list.m_pFirst; instance != nullptr; instance = instance->m_pNext) {
        if (instance->m_id == id) return instance;
    }
    return nullptr;
}

int32_t SpeedOf(CRoom* room) {
    if (room == nullptr) return kDefaultSpeed;
    // The corrected speed is written back to the room, so later readers of m_speed also see at
    // least 1 and the frame time is never divided by zero.
    if (room->m_speed <= 0) room->m_speed = 1;
    return room->m_speed;
}

// Persistent instances of the ending room leave it as copies; their sources
// are deleted with the room's other marked instances.
void CarryPersistentInstances(CRoom* room) {
    CarriedReset(kCarriedStart);
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr; instance = instance->m_pNext) {
        if (instance->m_marked || instance->m_deactivated || !instance->m_persistent) continue;
        // The copy keeps the id of its source. PlaceCarriedInstances uses that id to match it with
        // an instance already in the next room.
        auto* copy = new CInstance(instance->m_x, instance->m_y, instance->m_id, instance->m_objectIndex, false);
        copy->CopyFrom(instance, false);
        CarriedAppend(copy);
        // Only marked here: deleting the source now would break the walk, which still needs its
        // m_pNext.
        instance->m_marked = true;
    }
    room->DeleteMarked();
}

// A persistent room keeps its instances for a later visit, out of the object
// lists, the layers and the id table.
void StoreRoomInstances(CRoom* room) {
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr; instance = instance->m_pNext) {
        // Runs after CarryPersistentInstances, so what remains to be stored are the instances that
        // belong to the room itself.
        if (instance->m_marked || instance->m_deactivated || instance->m_persistent) continue;
        instance->LeaveObjectLists();
        Layer_RemoveInstance(instance);
        Room_UnlinkInstanceId(instance);
    }
}

void RejoinRoomInstances(CRoom* room) {
    // Undoes StoreRoomInstances for the object lists and the id table. The layers are not restored
    // here, because Run_StartRoom builds them right afterwards.
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr; instance = instance->m_pNext) {
        instance->JoinObjectLists();
        InstanceHash_Insert(instance->m_id, instance);
    }
    // An instance of the stored room activated by id from another room while
    // this one was away takes its place in the active list now.
    room->UpdateActivation();
}

void PlaceCarriedInstances(CRoom* room) {
    for (int32_t i = 0; i < g_carriedCount; ++i) {
        CInstance* carried = g_carried[i];
        // A room can already hold an instance with the carried id. Then the carried state is
        // copied into that instance, so the id does not appear twice in the room; otherwise a new
        // instance is made.
        CInstance* instance = FindById(room->m_active, carried->m_id);
        if (instance != nullptr) {
            instance->CopyFrom(carried, true);
            instance->JoinRoom(room);
            // The state taken over may hold another depth than the list was sorted by.
            if (instance->m_depth != instance->m_sortedDepth) {
                InstanceList_Remove(&room->m_active, instance);
                InstanceList_InsertByDepth(&room->m_active, instance);
            }
        } else {
            instance = new CInstance(carried->m_x, carried->m_y, carried->m_id, carried->m_objectIndex, false);
            instance->CopyFrom(carried, true);
            instance->JoinRoom(room);
            // Unlike an instance found in the room, a new one is in none of its structures yet, so
            // it is entered in the depth-sorted list, the id table and the layers.
            InstanceList_InsertByDepth(&room->m_active, instance);
            InstanceHash_Insert(instance->m_id, instance);
            Layer_AddInstance(instance);
        }
        // Tells RunCreationOrder that this instance has already lived through its create event in
        // an earlier room.
        instance->m_carried = true;
        DeleteLooseInstance(carried);
        // Cleared so that the array never holds a pointer to the instance just deleted.
        g_carried[i] = nullptr;
    }
    CarriedReset(0);
}

void RunCreationOrder(CRoom* room) {
    for (int32_t i = 0; i < room->m_creationOrderCount; ++i) {
        // The order is kept as ids rather than pointers. An instance destroyed and removed by an
        // earlier create event is then simply not found, and is skipped.
        CInstance* instance = InstanceHash_Find(room->m_pCreationOrder[i]);
        if (instance == nullptr) continue;
        if (instance->m_carried) {
            // The flag is used up here, so it skips the create event and creation code for this
            // one room start only.
            instance->m_carried = false;
            continue;
        }
        if (instance->m_marked) continue;
        // The create event comes before the instance's creation code, so the code can override
        // values that the event has set.
        PerformEventAsObject(instance, instance, instance->m_objectIndex, EVENT_CREATE, 0);
        if (instance->m_pCreationCode != nullptr) {
            RValue result;
            RValue_InitUndefined(&result);
            Code_ExecuteReportErrors(instance, instance, instance->m_pCreationCode, &result, 1);
            RValue_Release(&result);
        }
        instance->m_created = true;
    }
    // The order serves once. With the pointer null and the count 0, a second call would do
    // nothing.
    MemoryManager_Free(room->m_pCreationOrder);
    room->m_pCreationOrder = nullptr;
    room->m_creationOrderCount = 0;
}

// True when the run ends at this point: a headless run ends right after the
// first room's creation code, before any other event of the room runs.
bool RunRoomCreationCode(CRoom* room) {
    RValue result;
    RValue_InitUndefined(&result);
    // Room creation code belongs to no instance of the room. It runs as the global object when
    // there is one, and otherwise as a temporary instance that is deleted as soon as the code
    // returns.
    if (Variable_ObjectRuntime() && Variable_GlobalObject() != nullptr) {
        CInstance* global = Object_Instance(Variable_GlobalObject());
        Code_ExecuteReportErrors(global, global, room->m_pCreationCode, &result, 1);
    } else {
        auto* stand = new CInstance(0.0f, 0.0f, 0, 0, false);
        Code_ExecuteReportErrors(stand, stand, room->m_pCreationCode, &result, 1);
        DeleteLooseInstance(stand);
    }
    RValue_Release(&result);
    if (!Console_Options().headless) return false;
    // Without a hook the process ends here. A hook may return, and then the result true makes
    // Run_StartRoom stop before the room start event.
    if (g_hooks.exitProcess == nullptr) std::exit(0);
    g_hooks.exitProcess(0);
    return true;
}

// The -200, -300, room and other requests of the end of a frame.
void ActOnRequest(int32_t request) {
    // The end-game and abort requests do not get here from Run_Frame, which returns before the
    // call. Anything without its own case is taken as a room index, and Run_ChangeRoom drops it if
    // no such room exists.
    switch (request) {
        case ROOM_CHANGE_NONE:
            return;
        case ROOM_CHANGE_RESTART:
            StopGame();
            if (g_hooks.announceGamepads != nullptr) g_hooks.announceGamepads();
            StartGame();
            return;
        case ROOM_CHANGE_LOAD_GAME:
            Run_LoadSavedGame();
            return;
        default:
            Run_ChangeRoom(request);
            return;
    }
}

// ---- Connections ----

int32_t ServiceCurrentIndex() {
    return g_currentRoomIndex;
}

void ServiceSetTransition(int32_t kind) {
    Run_Game.transitionKind = kind;
}

CInstanceList* ActiveList() {
    return g_currentRoom != nullptr ? &g_currentRoom->m_active : nullptr;
}

bool CurrentRoomPersistent() {
    return g_currentRoom != nullptr && g_currentRoom->m_persistent;
}

// Drops the references only: the room is not deleted, and its slot in g_runningRooms stays as it
// is.
void ForgetRunningRoom() {
    g_currentRoom = nullptr;
    g_currentRoomIndex = -1;
    Run_Game.stepCounter = 0;
}

void PerformAsyncOther(int32_t number) {
    Event_PerformOnListed(EVENT_OTHER, number);
}

bool TimelineMoment(int timeline, int moment, uintptr_t* entry, int32_t* time) {
    CTimeLine* data = TimeLine_Data(timeline);
    // Moments are numbered from 0 to count - 1. On failure neither output is written, so a caller
    // must test the result first.
    if (data == nullptr || moment < 0 || moment >= data->GetMomentCount()) return false;
    *entry = data->GetMomentEntry(moment);
    *time = data->GetMomentTime(moment);
    return true;
}

}  // namespace

// Replaces the whole set, so an entry left null in the argument is switched off. The returned set
// lets a caller put the former hooks back.
FrameHooks Run_SetHooks(const FrameHooks& hooks) {
    FrameHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

const FrameHooks& Run_Hooks() {
    return g_hooks;
}

// ---- State ----

int32_t Run_RoomChangeRequest() {
    return g_request;
}

// Only records the wish. Run_Frame acts on it after the step, so when several requests are made in
// one step, the last one counts.
void Run_SetRoomChangeRequest(int32_t request) {
    g_request = request;
}

CRoom* Run_CurrentRoom() {
    return g_currentRoom;
}

int32_t Run_CurrentRoomIndex() {
    return g_currentRoomIndex;
}

// Leaves the current index unchanged; Run_SetCurrentRoomAt sets both together.
void Run_SetCurrentRoom(CRoom* room) {
    g_currentRoom = room;
}

void Run_ResizeRunningRooms(int32_t count) {
    if (count < 0) count = 0;
    // Slots that are about to disappear are emptied first, which deletes their rooms. Shrinking
    // from 5 to 3 deletes the rooms at 3 and 4.
    for (int32_t i = count; i < g_runningRooms.GetLength(); ++i)
        Run_ReplaceRunningRoom(i, nullptr);
    g_runningRooms.Resize(count);
}

void Run_ReplaceRunningRoom(int32_t index, CRoom* room) {
    if (index < 0 || index >= g_runningRooms.GetLength()) return;
    CRoom* old = g_runningRooms.Get(index);
    g_runningRooms.Set(index, room);
    // Setting the same room again must not delete it. When the old room was the current one,
    // g_currentRoom is cleared before the delete so that it never points at freed memory.
    if (old == nullptr || old == room) return;
    if (old == g_currentRoom) g_currentRoom = nullptr;
    delete old;
}

void Run_SetCurrentRoomAt(int32_t index, CRoom* room) {
    g_currentRoomIndex = index;
    g_currentRoom = room;
}

bool Run_IsRunning() {
    return g_running;
}

void Run_SetRunning(bool running) {
    g_running = running;
}

bool Run_DebugPaused() {
    return g_debugPaused;
}

void Run_SetDebugPaused(bool paused) {
    g_debugPaused = paused;
}

CRoom* Run_RunningRoom(int32_t index) {
    return index >= 0 && index < g_runningRooms.GetLength() ? g_runningRooms.Get(index) : nullptr;
}

int32_t Run_RunningRoomCount() {
    return g_runningRooms.GetLength();
}

int32_t Run_CarriedCount() {
    return g_carriedCount;
}

CInstance* Run_CarriedInstance(int32_t index) {
    return index >= 0 && index < g_carriedCount ? g_carried[index] : nullptr;
}

// ---- Pacing ----

int64_t Run_PacingSleep(int32_t roomSpeed, int64_t elapsed) {
    if (roomSpeed < 1) roomSpeed = 1;
    // Times are in microseconds. At speed 60 a frame lasts 16666.67, so with 10000 already elapsed
    // the result is 6666.
    double sleep = 1000000.0 / roomSpeed - static_cast<double>(elapsed);
    // A frame that used up its budget does not wait. The upper limit of one second matters when
    // elapsed is negative, which subtracting the profiler's overhead can cause.
    if (!(sleep > 0.0)) return 0;
    if (sleep >= 1000000.0) return 1000000;
    return static_cast<int64_t>(sleep);
}

void Run_CountFrame(int64_t lastFrameTime) {
    FrameTiming& t = Run_Timing;
    // If the clock was set back, the start of the counted second moves back with it; otherwise no
    // new second would be seen until the clock caught up.
    if (lastFrameTime < t.secondStart) t.secondStart = lastFrameTime;
    // Compares whole seconds, not a span of 1000000. From 1900000 to 2050000 the second changes
    // from 1 to 2, so the finished count becomes fps and this frame is the first of the new count.
    if (lastFrameTime / 1000000 > t.secondStart / 1000000) {
        t.fps = t.framesThisSecond;
        t.framesThisSecond = 0;
        t.secondStart = lastFrameTime;
    }
    ++t.framesThisSecond;
}

void Run_SetFrameSleep(bool on) {
    Run_Timing.frameSleep = on;
}

// ---- The frame ----

int Run_Frame() {
    FrameTiming& t = Run_Timing;
    g_Profiler.FrameBegin();
    const int64_t now = Timing_GetTime();
    t.frameStart = now;
    // After the clock jumps back, elapsed would be negative and the wait too long; this makes it 0
    // instead.
    if (now < t.lastFrameTime) t.lastFrameTime = now;
    const int32_t speed = SpeedOf(g_currentRoom);
    t.wallClock = static_cast<int64_t>(std::time(nullptr));

    int64_t elapsed = now - t.lastFrameTime;
    // The time spent by the profiler itself is not charged to the game's budget, so profiling does
    // not shorten the wait.
    if (Profiler_IsActive()) elapsed -= g_Profiler.GetOverhead();
    t.sleep = Run_PacingSleep(speed, elapsed);
    if (t.frameSleep) {
        ProfilerScope marker(kProfileEngine, kProfileRoomSpeedSync);
        Timing_Sleep(t.sleep);
    }
    // Tested after the wait, so a stopped game still idles at its frame rate instead of spinning,
    // but runs no step.
    if (!g_running) {
        g_Profiler.FrameEnd();
        return kDefaultSpeed;
    }
    // The next frame's budget counts from this frame's planned end.
    t.lastFrameTime = now + t.sleep;
    // Counts by the planned end of the wait, the same time from which the next frame's budget
    // starts.
    Run_CountFrame(t.lastFrameTime);

    // Stands outside the pause test, so audio keeps being served while the debugger holds the
    // game.
    if (g_hooks.audioTick != nullptr) g_hooks.audioTick();

    if (!g_debugPaused) {
        // Spreads a window resize over several frames. Starting from 3, two frames apply the
        // pending size and count down to 1, and the third resets the device and ends the
        // countdown.
        if (t.resizeCountdown > 1) {
            if (g_hooks.applyPendingWindowSize != nullptr) g_hooks.applyPendingWindowSize();
            --t.resizeCountdown;
        } else if (t.resizeCountdown == 1) {
            if (g_hooks.resetDevice != nullptr) g_hooks.resetDevice();
            t.resizeCountdown = 0;
        }
        if (g_hooks.startFrame != nullptr) g_hooks.startFrame();
        g_Profiler.StepBegin();
        Run_Step();
        g_Profiler.StepEnd();
        if (g_hooks.inputEndFrame != nullptr) g_hooks.inputEndFrame();
        // The argument is false when another room has been requested or automatic drawing is off.
        // The negative requests, such as a restart, do not make it false.
        if (g_hooks.endFrame != nullptr) g_hooks.endFrame(g_request < 0 && Run_Game.automaticDrawing);
        // Choosing another game overrides whatever request the step made, including a room change.
        if (g_hooks.nextGameChosen != nullptr && g_hooks.nextGameChosen()) g_request = ROOM_CHANGE_ABORT;
        if (g_request == ROOM_CHANGE_END_GAME || g_request == ROOM_CHANGE_ABORT) {
            g_running = false;
            return kDefaultSpeed;
        }
        // Requests are carried out only after the step has returned. Changing rooms inside it
        // could delete the room whose instances are still running their events.
        ActOnRequest(g_request);
    }

    g_Profiler.FrameEnd();
    if (g_hooks.debugTick != nullptr) g_hooks.debugTick();
    // Read again instead of reusing speed, because the request may just have changed the room.
    return SpeedOf(g_currentRoom);
}

void Run_EnterMainLoop() {
    FrameTiming& t = Run_Timing;
    // The clock is read after the game has been loaded and started, so that time does not count
    // against the first frame's budget.
    const int64_t now = Timing_GetTime();
    t.lastFrameTime = now;
    t.secondStart = now;
    t.fps = 0;
    t.framesThisSecond = 0;
    Timing_PumpMessages();
    DebugConsole->Output("**********************************.\n");
    DebugConsole->Output("Entering main loop.\n");
    DebugConsole->Output("**********************************.\n");
    Run_StartStepTimer();
}

void Run_Start() {
    if (!g_running) {
        // Set before StartGame, so that code run by the first room already sees a running game. A
        // game that is running already is not started a second time.
        g_running = true;
        StartGame();
    }
    g_running = true;
    g_debugPaused = false;
    Run_EnterMainLoop();
    if (g_hooks.waitingForDebugger != nullptr && g_hooks.waitingForDebugger()) {
        // StartGame makes the same test and starts no room while a debugger is awaited, so the
        // loop begins paused.
        g_debugPaused = true;
        g_Profiler.Start(nullptr, 0);
        OutputConsole->Output("...Waiting for debugger to connect...\n");
        return;
    }
    const char* file = nullptr;
    int interval = 0;
    if (g_hooks.profileDump != nullptr && g_hooks.profileDump(&file, &interval)) g_Profiler.Start(file, interval);
}

// ---- Games and rooms ----

void StartGame() {
    DebugConsole->Output("StartGame()\n");
    // Done before any room starts, because the step finds the objects that have an event through
    // these lists.
    Object_BuildEventLists();
    RunGameState& game = Run_Game;
    game.score = 0;
    game.lives = -1;
    game.cursorSprite = -1;
    game.stepCounter = 0;
    game.transitionKind = 0;
    if (g_hooks.extensionInit != nullptr && !g_hooks.extensionInit()) return;

    if (g_hooks.setCursor != nullptr) g_hooks.setCursor(Options.cursorShown);
    if (g_hooks.applyTextureInterpolation != nullptr) g_hooks.applyTextureInterpolation();

    // Shrinking to 0 first keeps slots of an earlier run from surviving into this one, as a plain
    // resize to the same count would.
    g_runningRooms.Resize(0);
    g_runningRooms.Resize(Room_Count());
    g_currentRoom = nullptr;
    g_currentRoomIndex = -1;
    Run_FreeCarriedInstances();

    const bool waiting = g_hooks.waitingForDebugger != nullptr && g_hooks.waitingForDebugger();
    if (!waiting) {
        const int32_t first = Room_First();
        g_request = first;
        Run_StartRoom(first, true);
        // A room change asked while the first room started.
        if (g_request >= 0) {
            // Only one such change is followed here. If the second room asks for yet another, the
            // request stays in g_request until the end of the first frame.
            const int32_t next = g_request;
            Run_EndRoom(false);
            Run_StartRoom(next, false);
        }
    }
    DebugConsole->Output("StartGame() - DONE\n");
    MemoryManager_DumpTotal();
}

void StopGame() {
    // Comes first, so that the room end and game end events run while the room, the extensions and
    // the audio are still there.
    Run_EndRoom(true);
    g_runningRooms.Resize(0);
    g_currentRoom = nullptr;
    g_currentRoomIndex = -1;
    if (g_hooks.extensionFinal != nullptr && !g_hooks.extensionFinal()) return;
    if (g_hooks.setCursor != nullptr) g_hooks.setCursor(true);
    if (g_hooks.stopAllAudio != nullptr) g_hooks.stopAllAudio();
    if (g_hooks.resetTextState != nullptr) g_hooks.resetTextState();
    if (g_hooks.resetRenderStates != nullptr) g_hooks.resetRenderStates();
    if (g_hooks.freeVertexFormats != nullptr) g_hooks.freeVertexFormats();
    GC_Collect();
}

void Run_EndRoom(bool gameEnd) {
    CRoom* room = g_currentRoom;
    // Pending layer changes are applied while the layers still exist; the next call frees them,
    // even when there is no room.
    if (room != nullptr && g_hooks.applyLayerChanges != nullptr) g_hooks.applyLayerChanges(room);
    Layer_FreeAll();
    if (room == nullptr) return;

    room->DeleteMarked();
    const int32_t saved = g_request;
    // A pending request makes event delivery hold back events of instances that are not
    // persistent, so it is put aside while the end events run. Restoring it afterwards also
    // discards any request those events make.
    g_request = ROOM_CHANGE_NONE;
    // Number 5 is room end and number 3, below, is game end. Marked instances are removed between
    // them, so one destroyed at room end gets no game end event.
    PerformEventAll(EVENT_OTHER, 5);
    room->DeleteMarked();
    if (gameEnd) {
        PerformEventAll(EVENT_OTHER, 3);
        room->DeleteMarked();
    }
    g_request = saved;
    // What the room-end events changed reaches the lists before instances
    // are carried or stored.
    Run_ApplyPending();

    if (g_hooks.clearVirtualButtons != nullptr) g_hooks.clearVirtualButtons();
    // Must precede both branches below: a persistent instance leaves with the player's game and
    // must neither be stored with the room nor deleted along with it.
    CarryPersistentInstances(room);

    if (room->m_persistent) {
        StoreRoomInstances(room);
    } else {
        for (int32_t i = 0; i < g_runningRooms.GetLength(); ++i) {
            // Searched by pointer because Run_SetCurrentRoom can change the room without its
            // index. An emptied slot makes the next visit build the room anew.
            if (g_runningRooms.Get(i) != room) continue;
            g_runningRooms.Set(i, nullptr);
            break;
        }
        g_currentRoom = nullptr;
        delete room;
    }
    // Whatever still lists an instance (a loose one, one a stored room
    // keeps) is forgotten: the next room's instances join afresh.
    Object_ClearInstanceLists();
    Run_ClearLayerChanges();
}

void Run_StartRoom(int32_t roomIndex, bool gameStart) {
    // Cleared first, so that the start events are not held back as if a room change were pending,
    // and so that a request made by them is still there afterwards.
    g_request = ROOM_CHANGE_NONE;
    // Input is cleared only when a game starts; a change between rooms leaves it alone.
    if (gameStart) IO_Clear();
    if (g_hooks.clearEffects != nullptr) g_hooks.clearEffects();
    // An index that names no room starts none; the game goes on without one.
    if (!Room_Exists(roomIndex)) {
        DebugConsole->Output("Run_StartRoom: no room %d\n", roomIndex);
        g_currentRoom = nullptr;
        g_currentRoomIndex = -1;
        return;
    }

    // Covers rooms added to the table after StartGame sized the array: index 7 needs a length of
    // 8.
    if (g_runningRooms.GetLength() < roomIndex + 1) g_runningRooms.Resize(roomIndex + 1);
    g_currentRoomIndex = roomIndex;
    CRoom* room = g_runningRooms.Get(roomIndex);
    // A fresh room gets its create events and creation code. A stored one is only rejoined and
    // gets the room start event, so its instances are not created twice.
    const bool fresh = room == nullptr;
    if (fresh) {
        room = new CRoom();
        room->Assign(Room_Data(roomIndex), true);
        g_runningRooms.Set(roomIndex, room);
    } else {
        RejoinRoomInstances(room);
    }
    g_currentRoom = room;

    Layer_BuildForRoom(room);
    if (g_hooks.windowFitToRoom != nullptr) g_hooks.windowFitToRoom(room);
    // Needs the layers built above, since it adds instances to them, and must come before
    // RunCreationOrder, which skips the create event of instances marked as carried here.
    PlaceCarriedInstances(room);

    if (fresh) RunCreationOrder(room);
    // Uses g_currentRoom rather than room, because the events just run may have cleared it.
    RemoveMarked(g_currentRoom);
    if (gameStart) {
        // The order of a first start is create events, game start (2), room creation code, room
        // start (4).
        PerformEventAll(EVENT_OTHER, 2);
        RemoveMarked(g_currentRoom);
    }
    if (fresh && room->m_pCreationCode != nullptr && RunRoomCreationCode(room)) return;
    PerformEventAll(EVENT_OTHER, 4);
    RemoveMarked(g_currentRoom);
}

void Run_ChangeRoom(int32_t roomIndex) {
    // A request that names no room is dropped: leaving the room without
    // somewhere to go would leave the game empty.
    if (!Room_Exists(roomIndex)) {
        DebugConsole->Output("Run_ChangeRoom: no room %d\n", roomIndex);
        g_request = ROOM_CHANGE_NONE;
        return;
    }
    Run_EndRoom(false);
    Run_StartRoom(roomIndex, false);
}

void Run_LoadSavedGame() {
    // Cleared before loading, so that the same request is not carried out again at the end of the
    // next frame.
    g_request = ROOM_CHANGE_NONE;
    IO_Clear();
    if (g_hooks.loadGame != nullptr) g_hooks.loadGame(Run_Game.savedGameName);
}

void Run_FreeCarriedInstances() {
    for (int32_t i = 0; i < g_carriedCount; ++i) {
        // Slots already emptied by PlaceCarriedInstances are null and have nothing to delete.
        if (g_carried[i] != nullptr) DeleteLooseInstance(g_carried[i]);
    }
    CarriedReset(0);
}

// ---- Globals ----

void Runner_InitGlobals() {
    RunGameState& game = Run_Game;
    g_running = false;
    g_debugPaused = false;
    g_request = ROOM_CHANGE_NONE;
    g_currentRoom = nullptr;
    g_currentRoomIndex = -1;
    // Deletes the leftover copies and drops the array, so the next line can allocate a new one
    // without losing any instance.
    Run_FreeCarriedInstances();
    CarriedReset(kCarriedStart);
    game.score = 0;
    game.lives = -1;
    game.health = 100.0;
    game.showScore = true;
    game.showLives = false;
    game.showHealth = false;
    FreeText(&game.captionScore);
    FreeText(&game.captionLives);
    FreeText(&game.captionHealth);
    // A copy on the heap rather than the literal itself, because FreeText later releases whatever
    // this field points to.
    game.captionHealth = Text_Copy("Health: ");
    game.cursorSprite = -1;
    game.transitionKind = 0;
    game.stepCounter = 0;
    game.automaticDrawing = true;
    game.viewCurrent = 0;
    game.gameId = 0;
    game.applicationSurface = APPLICATION_SURFACE_UNSET;
    game.applicationSurfaceDraw = true;
    game.initialWindowWidth = -1;
    game.initialWindowHeight = -1;
    game.surfaceWidth = -1;
    game.surfaceHeight = -1;

    FrameTiming& t = Run_Timing;
    // Resets every timing field at once, so the default for frameSleep has to be set after it.
    t = FrameTiming{};
    t.frameSleep = true;
}

void Runner_FreeGlobals() {
    RunGameState& game = Run_Game;
    FreeText(&game.captionScore);
    FreeText(&game.captionLives);
    FreeText(&game.captionHealth);
    FreeText(&game.savedGameName);
    if (g_hooks.freeEntryGlobals != nullptr) g_hooks.freeEntryGlobals();
    game.initialWindowWidth = -1;
    game.initialWindowHeight = -1;
    game.surfaceWidth = -1;
    game.surfaceHeight = -1;
    game.gameId = 0;
    game.applicationSurface = APPLICATION_SURFACE_UNSET;
    game.applicationSurfaceDraw = true;
    if (QVObjectBase* global = Variable_GlobalObject()) {
        // The global pointer is cleared before the object is freed, so that code run during the
        // release cannot reach it.
        Variable_SetGlobalObject(nullptr);
        QVObjectBase_Free(global);
    }
    // Comes after the global object has been released, as the last step of the teardown.
    QVObjectBase_FreePool();
}

// ---- Connections ----

int64_t RunnerInstanceWorld::Step_EventCounter() {
    return Event_StepStamp();
}

void RunnerInstanceWorld::Step_AddObjectChange(CInstance* instance) {
    Run_AddObjectChange(instance);
}

void RunnerInstanceWorld::Step_AddDepthChange(CInstance* instance) {
    Run_AddDepthChange(instance);
}

CRoom* RunnerInstanceWorld::Room_Current() {
    return g_currentRoom;
}

int32_t RunnerInstanceWorld::Room_Speed(CRoom* room) {
    // Gives 30 when there is no room, and does not correct a stored speed as SpeedOf does.
    return room != nullptr ? room->m_speed : 30;
}

bool RunnerInstanceWorld::Room_PhysicsWorld(CRoom* room, float* metresPerPixel) {
    // On false the output is left unwritten, so the scale may be used only after a true result.
    if (room == nullptr || room->m_pPhysicsWorld == nullptr) return false;
    const RoomServices& services = Room_Services();
    if (services.physicsWorldScale == nullptr) return false;
    *metresPerPixel = services.physicsWorldScale(room->m_pPhysicsWorld);
    return true;
}

void RunnerInstanceWorld::Instance_AddBuiltinAccessors(CInstance* instance) {
    JS_AddBuiltinAccessors(instance);
}

void Run_InstallWorld(IInstanceWorld* world) {
    // Null selects the world defined here, which answers from this file's state; a caller can pass
    // its own instead.
    InstanceWorld_Install(world != nullptr ? world : &g_defaultWorld);

    // Starts from the services already installed, so entries that other code has set, such as
    // physicsWorldScale, are kept.
    RoomServices services = Room_Services();
    services.currentRoom = Run_CurrentRoom;
    services.currentRoomIndex = ServiceCurrentIndex;
    services.changeRequest = Run_RoomChangeRequest;
    services.setChangeRequest = Run_SetRoomChangeRequest;
    services.setTransitionKind = ServiceSetTransition;
    services.instanceDeleting = Run_ForgetInstance;
    services.forgetRunningRoom = ForgetRunningRoom;
    Room_SetServices(services);

    // The current hooks are obtained by swapping in an empty set; the second call puts them back
    // with only performOther changed.
    AsyncHooks async = Async_SetHooks(AsyncHooks());
    async.performOther = PerformAsyncOther;
    Async_SetHooks(async);

    EventWorldHooks events;
    events.roomChangeRequest = Run_RoomChangeRequest;
    // Lets delivery read the request directly before each event instead of calling a function;
    // both entries refer to the same variable.
    events.roomChangeRequestAt = &g_request;
    events.roomActiveList = ActiveList;
    events.roomPersistent = CurrentRoomPersistent;
    events.timelineMoment = TimelineMoment;
    Event_SetWorldHooks(events);
}
