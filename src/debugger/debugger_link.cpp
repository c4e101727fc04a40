/*
 * Runs a local TCP server through which a debugger can pause, step and inspect the game.
 * Debugger_Install hangs these functions into the hook tables of the network, frame, start-up,
 * interpreter, error and interaction code, and Debug_InitRemoteInterface starts the server when
 * the options ask for it. The server is polled by Debug_Tick while the game runs, by
 * Debug_WaitWhilePaused at a break, and by a thread during a background poll; requests then arrive
 * in ProcessDebugPacket. The handlers share g_state, while the console capture and the pending
 * message each have a mutex.
 */
#include "debugger/debugger_link.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/thread.h"
#include "core/timing.h"
#include "data/buffer/buffer.h"
#include "data/buffer/debug_writers.h"
#include "debugger/debug_handles.h"
#include "debugger/debug_reply.h"
#include "debugger/debug_request.h"
#include "debugger/debugger_graphics.h"
#include "debugger/debugger_internal.h"
#include "debugger/debugger_watch.h"
#include "graphics/main_window.h"
#include "graphics/views_mapping.h"
#include "online/interaction.h"
#include "online/net_server.h"
#include "online/network.h"
#include "physics/physics_checks.h"
#include "platform/posix/net.h"
#include "runner/builtin_variables.h"
#include "runner/entry.h"
#include "runner/error_report.h"
#include "runner/frame.h"
#include "runner/frame_hooks.h"
#include "runner/game_data.h"
#include "runner/input.h"
#include "runner/instance.h"
#include "runner/options.h"
#include "runner/room.h"
#include "runner/startup.h"
#include "script/interpreter.h"
#include "script/vm_debug.h"

namespace {

DebugLinkState g_state;
// When set, takes every reply in place of the socket.
DebugSender g_sender = nullptr;
CThread* g_pollThread = nullptr;
// Requests being handled: the link is not polled again from inside one.
int g_serving = 0;

// The capture is written by whichever thread logs and read by the thread
// that serves the link.
std::mutex g_captureMutex;
char* g_capture = nullptr;
int32_t g_captureUsed = 0;

std::mutex g_pendingMutex;
std::string g_pending;
bool g_hasPending = false;

// What the physics report appends after the assertion text; nothing fills it.
char g_assertContext[256] = {};

constexpr int64_t kPingInterval = 500000;
constexpr int32_t kDebugMaxConnections = 4;
constexpr char kPingText[] = "TLV:Ping";
// The letters of kPingText without the terminating zero; it has to change along with the text.
constexpr int32_t kPingLength = 8;

void ForwardConsole(const char* text) {
    Debug_AddConsoleOutput(text);
}

// Tests for a stop after each poll, so Debug_StopBackgroundPoll waits for at most one poll and one
// sleep.
int PollThreadProc(CThread* thread) {
    for (;;) {
        if (g_state.server != nullptr) Net_PollServer(g_state.server);
        if (thread->IsStopRequested()) return 0;
        Thread_Sleep(16);
    }
}

void SendPickedInstance(qvSocket* connection, IBuffer* reply) {
    Reply_U32(reply, kDebugPacketTag);
    // The length is fixed, four words of four bytes, so it needs no patching afterwards.
    Reply_U32(reply, 16);
    Reply_U32(reply, eDebugPickedInstance);
    Reply_S32(reply, g_state.pickedInstance);
    Debug_SendToConnection(connection, reply);
}

void ProcessRequest(qvSocket* connection, IBuffer* reply, const uint8_t* request, int32_t length);

bool WaitingForDebugger() {
    return g_state.waitAtStart;
}

// A break inside a watch is handled by the watch code; only a break in the game itself enters the
// pause loop.
void WaitAtBreak() {
    if (Debug_InWatch()) {
        Debug_WatchBreak();
        return;
    }
    Debug_WaitWhilePaused();
}

// Watches run in the debugging loop whether or not a debugger is attached.
bool Attached() {
    return g_state.connected || Debug_InWatch();
}

// Attached's answer as of the last change of either, read by the
// interpreter before every frame.
bool g_attached = false;

}  // namespace

DebugLinkState& Debug_State() {
    return g_state;
}

// Has to follow each change of the connection or of the watch state, because the interpreter reads
// the stored flag and would otherwise act on the old answer.
void Debug_RefreshAttached() {
    g_attached = Attached();
}

// ---- Start-up ----

void Debugger_Install() {
    NetDebuggerHooks net;
    net.destroyIPSocket = DebuggerDestroyIPSocket;
    net.setConnected = Debug_SetConnected;
    net.setPaused = Debug_SetPaused;
    net.clearBreakpoints = Debug_ClearBreakpoints;
    net.processPacket = ProcessDebugPacket;
    Net_SetDebuggerHooks(net);

    // Read, changed and set back, so that hooks already in the table are kept. The start-up and
    // interpreter tables below are handled the same way.
    FrameHooks frame = Run_Hooks();
    frame.waitingForDebugger = WaitingForDebugger;
    frame.debugTick = Debug_Tick;
    Run_SetHooks(frame);

    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.debugInitRemote = Debug_InitRemoteInterface;
    Runner_SetStartupHooks(startup);

    VMHooks vm = VM_GetHooks();
    vm.debuggerAttached = Attached;
    vm.debuggerAttachedAt = &g_attached;
    vm.debugTick = Debug_Tick;
    vm.debugWaitWhilePaused = WaitAtBreak;
    vm.stepTest = Debug_WatchStepTest;
    vm.debugString = Debug_WatchString;
    VM_SetHooks(vm);

    // The current table is obtained only by setting another, so an empty one goes in for a moment
    // and the old one returns with the additions. The interaction hooks work alike.
    ErrorReportHooks errors = ErrorReport_SetHooks(ErrorReportHooks());
    errors.debuggerAttached = Debug_IsConnected;
    errors.debuggerShowError = Debug_ShowError;
    ErrorReport_SetHooks(errors);

    InteractionHooks interaction = Interaction_SetHooks(InteractionHooks{});
    interaction.debugIsConnected = Debug_IsConnected;
    interaction.debugStartBackgroundPoll = Debug_StartBackgroundPoll;
    interaction.debugStopBackgroundPoll = Debug_StopBackgroundPoll;
    Interaction_SetHooks(interaction);

    Debug_SetHandleSource(DebugHandle_Of);
    Debug_SetDrawStateSource(Debug_DrawState);
    // Lets the handle table drop a value when it is freed, so that a handle given to the debugger
    // does not outlast what it names.
    RValue_SetFreeObserver(DebugHandle_Forget);
}

void Debug_InitRemoteInterface() {
    const RunnerOptionState& options = Runner_Options();
    // Independent of the server: the assertion hook is installed for the debug option even when no
    // debugger link is wanted.
    if (options.debug) Debug_InstallErrorHook();
    // The server outlives restarts of the game.
    if (!options.debugger || g_state.server != nullptr) return;
    int32_t port = GameData_Header().word31;
    // A value outside 1 to 65535, such as 0 or 70000, selects the default port.
    if (port <= 0 || port > 65535) port = kDebugDefaultPort;
    Debugger_Start(port, options.debuggerWait);
}

bool Debugger_Start(int32_t port, bool waitAtStart) {
    // A running server is stopped first, so after a failed start there is no server at all, not
    // the old one.
    Debugger_Stop();
    auto* server = new qvServer(false);
    server->m_bindAddress = PlatformNet_Loopback();
    // A debugger that reconnects may arrive before its old connection's end
    // has been read, so a few connections are taken.
    if (server->Start(eNetTcp, port, kDebugMaxConnections, true) != 0) {
        DebugConsole->Output("Debugger: cannot listen on 127.0.0.1:%d\n", port);
        delete server;
        return false;
    }
    g_state.server = server;
    // Set only once the server listens; a failed start does not leave the game waiting for a
    // debugger that cannot connect.
    g_state.waitAtStart = waitAtStart;
    DebugConsole->Output("Debugger listening on 127.0.0.1:%d\n", Debugger_Port());
    return true;
}

void Debugger_Stop() {
    if (g_state.server == nullptr) return;
    // The poll thread uses g_state.server, so it must have ended before the server is taken away.
    Debug_StopBackgroundPoll();
    qvServer* server = g_state.server;
    g_state.server = nullptr;
    Net_DisposeServer(server);
    if (g_state.connected) {
        // Makes the single decrement in Debug_SetConnected reach 0 however many connections were
        // open. With three, taking one away would leave 2 and the link would still count as
        // connected.
        g_state.connections = 1;
        Debug_SetConnected(false);
    }
    g_state.waitAtStart = false;
}

// Asks the listening socket itself for the port it is bound to; 0 means nothing is listening.
int32_t Debugger_Port() {
    if (g_state.server == nullptr || g_state.server->m_listen == nullptr) return 0;
    return PlatformNet_LocalPort(g_state.server->m_listen->m_handle);
}

// ---- The link ----

bool Debug_IsConnected() {
    return g_state.connected;
}

void Debug_SetConnected(bool connected) {
    // Each connection reports its own start and end; the link stays
    // connected while any debugger is.
    g_state.connections += connected ? 1 : -1;
    // An end reported without a start must not leave -1, or the next connection would only bring
    // the count to 0 and go unnoticed.
    if (g_state.connections < 0) g_state.connections = 0;
    DebugConsole->Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    g_state.connected = g_state.connections > 0;
    Debug_RefreshAttached();
    g_state.consoleForwarding = g_state.connected;
    Console_SetForwarder(g_state.connected ? ForwardConsole : nullptr);
    // Runs when the last debugger has gone, undoing what it may have changed: frame sleep goes
    // back on and profiling off.
    if (!g_state.connected) {
        Run_SetFrameSleep(true);
        g_Profiler.SetEnabled(false);
        // A new debugger starts with a table of its own.
        DebugHandle_Clear();
    }
}

void Debug_SetPaused(bool paused) {
    g_Profiler.SetSuspended(paused);
    Run_SetDebugPaused(paused);
    // Line -1 with position and depth 0 means that no break position is known. This applies to
    // pausing as well as resuming, since a pause from here does not come from a line of code.
    g_state.breakLine = -1;
    g_state.breakPosition = 0;
    g_state.breakDepth = 0;
    if (!paused) Window_BringToFront();
}

void Debug_ClearBreakpoints() {
    VM_ClearBreakpoints();
}

// Starts a step from the current frame and records where it began, then lets the game run. Without
// a frame there is no position to record, and the pause flag is left as it was.
void Debug_SetStep(int32_t mode) {
    VMCallFrame* frame = g_VMState.currentFrame;
    if (frame != nullptr) {
        VM_BeginStep(frame, mode);
        g_state.breakLine = g_VMState.stepStartLine;
        g_state.breakPosition = frame->position;
        g_state.breakDepth = frame->callDepth;
        Run_SetDebugPaused(false);
    } else {
        VM_BeginStep(nullptr, mode);
        g_state.breakPosition = 0;
        g_state.breakDepth = 0;
        g_state.breakLine = -1;
    }
    // A mode of 0 or more is what makes Debug_WaitWhilePaused return 1.
    g_VMState.stepMode = mode;
}

void Debug_Tick() {
    // Handling a request may lead back here; the counter keeps the server from being polled again
    // from inside its own poll.
    if (g_state.server == nullptr || g_serving > 0) return;
    Timing_GetTime();
    // Requests are handled with the breakpoints disarmed. The two calls belong together: leaving
    // between them would keep the breakpoints off.
    VM_DisarmBreakpoints();
    Net_PollServer(g_state.server);
    VM_ArmBreakpoints();
    // The wait at start ends on the first tick that finds the game not paused. The flag is cleared
    // first, so the first room is started from here only once.
    if (g_state.waitAtStart && !Run_DebugPaused()) {
        g_state.waitAtStart = false;
        Run_StartRoom(Room_First(), true);
        Run_SetDebugPaused(false);
    }
    if (g_state.pingOn) PingIP();
    // Paused ticks return before the sums below, so they do not count towards the average that
    // Debug_TakeAverageFps gives.
    if (Run_DebugPaused()) {
        Debug_PickInstanceUnderMouse();
        if (Run_DebugPaused()) return;
    }
    ++g_state.fpsFrames;
    g_state.fpsSum += static_cast<float>(BuiltinVariableHost()->Frame_FpsReal());
}

// Holds the game at a break while still pumping window messages and serving the debugger. Returns
// 1 when a step was asked for and 0 when the game should simply run on.
int Debug_WaitWhilePaused() {
    g_VMState.stepRequest = 0;
    Run_SetDebugPaused(true);
    for (;;) {
        Debug_PickInstanceUnderMouse();
        Timing_GetTime();
        Runner_PumpMessages();
        if (g_state.server != nullptr) Net_PollServer(g_state.server);
        // Tested before the pause flag because Debug_SetStep also clears that flag; the other
        // order would report a step as a plain resume.
        if (g_VMState.stepMode >= 0) return 1;
        // Nobody left to resume the game: a lost link lets it run on.
        if (!Run_DebugPaused() || g_state.server == nullptr || !g_state.connected) {
            Run_SetDebugPaused(false);
            return 0;
        }
        Thread_Sleep(1);
    }
}

void Debug_ShowError(const char* text, bool /*mayIgnore*/) {
    // Stored before waiting, so that it is there for the requests served by the pause loop.
    Debug_SetPendingMessage(text);
    // An error while a request is handled cannot wait for the next one.
    if (g_serving == 0) Debug_WaitWhilePaused();
}

void Debug_PickInstanceUnderMouse() {
    bool down = IO_MouseButtonDown(1, 0);
    // Acts only on a change of the button, so holding it down picks once and not on every call.
    if (down == g_state.lastMouseDown) return;
    g_state.lastMouseDown = down;
    if (!down) return;
    // Cleared before the search, so a click that hits nothing reports -1 and not the previous
    // pick.
    g_state.pickedInstance = -1;
    int32_t roomX = 0;
    int32_t roomY = 0;
    GR_Window_WindowToRoom(IO_MouseX(), IO_MouseY(), &roomX, &roomY);
    CRoom* room = Run_CurrentRoom();
    if (room == nullptr) return;
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr; instance = instance->m_pNext) {
        if (instance->m_marked || instance->m_deactivated) continue;
        // The first hit in the order of the room's active list wins; depth is not compared.
        if (instance->CollidesWithPoint(roomX, roomY, true)) {
            g_state.pickedInstance = instance->m_id;
            return;
        }
    }
}

void Debug_StartBackgroundPoll() {
    g_Profiler.SetSuspended(true);
    // A second start keeps the running thread.
    if (g_pollThread != nullptr) return;
    g_VMState.stepRequest = 0;
    g_pollThread = new CThread();
    if (!g_pollThread->Start(PollThreadProc, nullptr)) {
        // The pointer goes back to null, so Debug_BackgroundPollRunning does not report a thread
        // that never started.
        delete g_pollThread;
        g_pollThread = nullptr;
    }
}

void Debug_StopBackgroundPoll() {
    g_Profiler.SetSuspended(false);
    if (g_pollThread == nullptr) return;
    g_pollThread->RequestStop();
    // The thread uses its CThread object until it returns, so the object is deleted only after the
    // join.
    g_pollThread->Join();
    delete g_pollThread;
    g_pollThread = nullptr;
}

bool Debug_BackgroundPollRunning() {
    return g_pollThread != nullptr;
}

void ProcessDebugPacket(qvSocket* connection, IBuffer* reply, const uint8_t* request, int32_t length) {
    if (reply == nullptr || request == nullptr || length < kDebugRequestHeader) {
        Debug_LogMalformed(0, "a request shorter than its header");
        return;
    }
    reply->Seek(0, 0);
    // A counter rather than a flag, so nested handling keeps it above 0 until the outermost
    // request is done. Debug_Tick and Debug_ShowError both test it.
    ++g_serving;
    ProcessRequest(connection, reply, request, length);
    --g_serving;
}

namespace {

void ProcessRequest(qvSocket* connection, IBuffer* reply, const uint8_t* request, int32_t length) {
    DebugRequest in(request, static_cast<size_t>(length));
    uint32_t tag = in.U32();
    uint32_t word = in.U32();
    // The third word is not used but must be read to reach the command, which starts at byte 12.
    in.U32();
    uint32_t command = in.U32();
    if (tag != kDebugPacketTag || word != kDebugRequestWord) {
        Debug_LogMalformed(command, "not a debugger request");
        return;
    }
    switch (command) {
        case eDebugGameStructure:
            Debug_SendGameStructure(connection, reply);
            break;
        case eDebugPause:
            g_Profiler.SetSuspended(true);
            g_state.breakPosition = 0;
            g_state.breakDepth = 0;
            Run_SetDebugPaused(true);
            g_state.breakLine = -1;
            break;
        case eDebugResume:
            g_Profiler.SetSuspended(false);
            Run_SetDebugPaused(false);
            g_state.breakPosition = 0;
            g_state.breakDepth = 0;
            g_state.breakLine = -1;
            Window_BringToFront();
            break;
        case eDebugStep: {
            uint32_t mode = in.U32();
            // The mode comes after the header, so a request may pass the header length test and
            // still lack it.
            if (!in.Ok()) {
                Debug_LogMalformed(command, in.Reason());
                break;
            }
            Debug_SetStep(static_cast<int32_t>(mode));
            break;
        }
        case eDebugBreakpoints:
            Debug_SetBreakpoints(request, length);
            break;
        case eDebugRestart:
            // Only leaves a request for a room change; nothing is restarted while the packet is
            // being handled.
            Run_SetRoomChangeRequest(ROOM_CHANGE_RESTART);
            break;
        case eDebugPickedInstance:
            SendPickedInstance(connection, reply);
            break;
        case eDebugStatus:
        case eDebugInstances:
        case eDebugObjects:
        case eDebugWatches:
        case eDebugState:
        case eDebugArrays:
        case eDebugDataStructures:
        case eDebugBuffers:
        case eDebugSetDataStructure:
        case eDebugPixels:
        case eDebugBatch:
            Debug_ReplyCommand(command, connection, reply, request, length);
            break;
        default:
            DebugConsole->Output("ProcessDebugPacket called with unknown command %d\n", static_cast<int>(command));
            break;
    }
}

}  // namespace

// Returns the sender it replaces, so a caller can put it back later; null sends replies to the
// socket again.
DebugSender Debug_SetSender(DebugSender sender) {
    DebugSender previous = g_sender;
    g_sender = sender;
    return previous;
}

void Debug_SendToConnection(qvSocket* connection, IBuffer* reply) {
    // The write position serves as the length, so a handler must leave the reply positioned at its
    // end.
    int32_t length = reply->Position();
    if (length <= 0) return;
    if (g_sender != nullptr) {
        g_sender(connection, reply->Data(), length);
        return;
    }
    if (connection != nullptr && connection->Send(reply->Data(), length) < length)
        DebugConsole->Output("Debugger: the reply could not be sent whole\n");
}

void Debug_LogMalformed(uint32_t command, const char* reason) {
    DebugConsole->Output("Debugger: request %u ignored: %s\n", command, reason);
}

int32_t Debug_TakeAverageFps() {
    // Cuts off the fraction: a sum of 299 over 5 frames gives 59. With no frames counted the
    // answer is 0 and nothing is divided. Clearing both sums makes each call cover only the time
    // since the last one.
    int32_t average = g_state.fpsFrames > 0 ? static_cast<int32_t>(g_state.fpsSum / g_state.fpsFrames) : 0;
    g_state.fpsSum = 0.0f;
    g_state.fpsFrames = 0;
    return average;
}

// Subtracts the debugger's own buffers so that the figure reflects the game, then limits it to 32
// bits: 5000000000 is sent as 4294967295. It takes the capture mutex through
// Debug_CaptureAllocated, so it must not be called with that mutex held.
uint32_t Debug_MemoryFigure(IBuffer* reply) {
    int64_t used = MemoryManager_BytesInUse();
    if (g_state.server != nullptr) used -= g_state.server->m_clientBufferSize;
    if (reply != nullptr) used -= reply->Size();
    used -= Debug_CaptureAllocated();
    if (used < 0) used = 0;
    if (used > 0xFFFFFFFFll) used = 0xFFFFFFFFll;
    return static_cast<uint32_t>(used);
}

// ---- Console capture and pending message ----

void Debug_AddConsoleOutput(const char* text) {
    if (text == nullptr) return;
    size_t length = std::strlen(text);
    // Nothing below may log: with a debugger attached, console text comes back into this function
    // and would lock the same mutex twice.
    std::lock_guard<std::mutex> lock(g_captureMutex);
    if (g_capture == nullptr) {
        g_capture = static_cast<char*>(MM_ALLOC(kDebugCaptureSize));
        if (g_capture == nullptr) return;
        g_captureUsed = 0;
    }
    // Text that does not fit is dropped whole, not cut. With 10 bytes left in the block, 8
    // characters still fit and 9 do not, which always leaves room for the terminating zero.
    if (static_cast<size_t>(g_captureUsed) + length > static_cast<size_t>(kDebugCaptureSize - 2)) return;
    std::memcpy(g_capture + g_captureUsed, text, length);
    g_captureUsed += static_cast<int32_t>(length);
    g_capture[g_captureUsed] = '\0';
}

void Debug_WriteConsoleOutput(IBuffer* buffer) {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    if (g_capture == nullptr) {
        Debug_WriteString(buffer, "");
        return;
    }
    // The length counts the terminating zero, so five captured characters send 6.
    Reply_U32(buffer, static_cast<uint32_t>(g_captureUsed + 1));
    Reply_Bytes(buffer, g_capture, g_captureUsed);
    uint8_t zero = 0;
    Reply_Bytes(buffer, &zero, 1);
    // Empties the capture but keeps the block, so each text is sent once and the next one needs no
    // allocation.
    g_captureUsed = 0;
    g_capture[0] = '\0';
}

int32_t Debug_CaptureAllocated() {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    return g_capture != nullptr ? kDebugCaptureSize : 0;
}

void Debug_ResetCapture() {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    g_captureUsed = 0;
    if (g_capture != nullptr) g_capture[0] = '\0';
}

// Holds one message: a new one replaces any that has not been sent yet, and null withdraws it.
void Debug_SetPendingMessage(const char* text) {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_hasPending = text != nullptr;
    g_pending = text != nullptr ? text : "";
}

void Debug_WritePendingMessage(IBuffer* buffer) {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    Debug_WriteString(buffer, g_hasPending ? g_pending.c_str() : "");
    // Delivered once; later replies carry an empty string until another message is set.
    g_hasPending = false;
    g_pending.clear();
}

// ---- Ping ----

void Debug_SetPingTarget(int32_t socketSlot, const char* address, int32_t port, bool on) {
    g_state.pingSocket = socketSlot;
    // An address longer than the field is cut and still terminated; null becomes an empty string.
    std::snprintf(g_state.pingAddress, sizeof g_state.pingAddress, "%s", address != nullptr ? address : "");
    g_state.pingPort = port;
    g_state.pingOn = on;
    // Zero stands for no ping yet, so the next PingIP does not wait for the interval.
    g_state.lastPing = 0;
}

void PingIP() {
    int64_t now = Timing_GetTime();
    if (g_state.lastPing != 0 && now - g_state.lastPing < kPingInterval) return;
    // Noted before the socket is checked, so a ping that cannot be sent is also tried, and logged,
    // only once an interval.
    g_state.lastPing = now;
    DebugConsole->Output("PingIP %s Port:%d\n", g_state.pingAddress, g_state.pingPort);
    if (g_state.pingSocket < 0 || g_state.pingSocket > 1023) return;
    NetSlot* slot = Net_Slot(g_state.pingSocket);
    if (slot == nullptr || !slot->inUse || slot->socket == nullptr) return;
    int sent = slot->socket->SendTo(g_state.pingAddress, g_state.pingPort, kPingText, kPingLength, true);
    DebugConsole->Output("---sent= %d\n", sent);
}

void DebuggerDestroyIPSocket() {
    if (g_state.pingSocket >= 0) {
        DebugConsole->Output("DebuggerDestroyIPSocket %d\n", g_state.pingSocket);
        Net_DestroySlot(g_state.pingSocket);
        // Forgetting the slot keeps a second call from destroying whatever socket has since taken
        // that number.
        g_state.pingSocket = -1;
    }
    g_state.pingOn = false;
}

// ---- Debug mode ----

void Debug_InstallErrorHook() {
    physics_checks::SetAssertHook(Debug_PhysicsAssertHook);
    g_assertContext[0] = '\0';
}

void Debug_PhysicsAssertHook(bool condition, const char* text) {
    // The hook is also called for checks that hold; only a false condition is reported.
    if (condition) return;
    char message[1024];
    // Text too long for the buffer is cut at 1023 characters, and a null text becomes an empty
    // one.
    std::snprintf(message, sizeof message, "%s %s", text != nullptr ? text : "", g_assertContext);
    Runner_ReportError(message, false);
}
