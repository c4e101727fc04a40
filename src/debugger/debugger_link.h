// The runner's side of the remote-debugger link: the packets of a debugger
// connection and their dispatch, pause, step and the wait at a break, the
// instance picked with the mouse while paused, the console capture that
// replies carry, the ping that announces the game, the background poll
// while a modal dialog is open and the debug-mode report of the physics
// checks.
//
// The link is off unless the runner is started with "-debugger" or
// "-debuggerwait": then a debugger server listens on 127.0.0.1 only, on the
// port in the data image's header word 31 (6502 when it is 0). Everything
// runs on the main thread, except that the background poll serves requests
// on its own thread while the main thread waits inside a modal dialog.
#pragma once

#include <cstdint>

class IBuffer;
class qvSocket;
class qvServer;

// Wire values.
constexpr uint32_t kDebugPacketTag = 0xBE11C0DEu;
constexpr uint32_t kDebugRequestWord = 44;
constexpr int32_t kDebugRequestHeader = 16;
constexpr int32_t kDebugReplyHeader = 12;
constexpr int32_t kDebugCaptureSize = 32768;
constexpr int32_t kDebugDefaultPort = 6502;

enum DebugCommand : uint32_t {
    eDebugStatus = 1,
    eDebugGameStructure = 2,
    eDebugPause = 3,
    eDebugResume = 4,
    eDebugStep = 6,
    eDebugInstances = 7,
    eDebugObjects = 8,
    eDebugBreakpoints = 9,
    eDebugWatches = 10,
    eDebugState = 11,
    eDebugArrays = 12,
    eDebugDataStructures = 13,
    eDebugRestart = 14,
    eDebugPickedInstance = 15,
    eDebugBuffers = 16,
    eDebugSetDataStructure = 17,
    eDebugPixels = 18,
    eDebugBatch = 19,
};

// Link state (main thread unless said).
struct DebugLinkState {
    qvServer* server = nullptr;
    bool connected = false;
    int32_t connections = 0;
    bool waitAtStart = false;
    int32_t stepMode = -1;
    int32_t breakLine = -1;
    int32_t breakPosition = 0;
    int32_t breakDepth = 0;
    int32_t pickedInstance = -1;
    bool lastMouseDown = false;
    int32_t pingSocket = -1;
    char pingAddress[64] = {};
    int32_t pingPort = 0;
    bool pingOn = false;
    int64_t lastPing = 0;
    float fpsSum = 0.0f;
    int32_t fpsFrames = 0;
    bool consoleForwarding = false;
};
DebugLinkState& Debug_State();

// ---- Start-up and the hooks ----

// Installs the link's hooks in the runner, the interpreter, the socket
// server and the interaction family. The executable calls it before
// Runner_Main; with neither option nothing listens.
void Debugger_Install();
// The start-up step: with "-debugger" the server is made here; with "-debug"
// (or Debug=1) the physics report hook goes in.
void Debug_InitRemoteInterface();
// Makes the debugger server on 127.0.0.1 at the port (0: a free one);
// false when it cannot listen. The port it listens on, 0 when none.
bool Debugger_Start(int32_t port, bool waitAtStart);
void Debugger_Stop();
int32_t Debugger_Port();

// ---- The link ----

bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
// Brings the interpreter's in-place answer to "is a debugger attached" (a
// connection, or a watch being evaluated) up to date; called wherever
// either changes.
void Debug_RefreshAttached();
void Debug_SetPaused(bool paused);
void Debug_ClearBreakpoints();
void Debug_SetStep(int32_t mode);
void Debug_Tick();
// 1 when a step was asked for, 0 when the game was resumed.
int Debug_WaitWhilePaused();
void Debug_PickInstanceUnderMouse();
void Debug_StartBackgroundPoll();
void Debug_StopBackgroundPoll();
bool Debug_BackgroundPollRunning();
// Hands an error report to the debugger and waits while it holds the game.
void Debug_ShowError(const char* text, bool mayIgnore);

void ProcessDebugPacket(qvSocket* connection, IBuffer* reply, const uint8_t* request, int32_t length);
// Sends the reply buffer's bytes (0 to its position) on the connection.
void Debug_SendToConnection(qvSocket* connection, IBuffer* reply);
// Where replies go: the connection by default; tests and the fuzz target
// catch them instead. Returns the previous sender (null: the default).
using DebugSender = void (*)(qvSocket* connection, const uint8_t* bytes, int32_t length);
DebugSender Debug_SetSender(DebugSender sender);

// ---- Console capture and pending message ----

void Debug_AddConsoleOutput(const char* text);
void Debug_WriteConsoleOutput(IBuffer* buffer);
// The bytes the capture holds now (for the memory figure): 32,768 once it exists.
int32_t Debug_CaptureAllocated();
void Debug_SetPendingMessage(const char* text);
void Debug_WritePendingMessage(IBuffer* buffer);
// Forgets the capture's text (tests).
void Debug_ResetCapture();

// ---- Ping ----

// The ping target: a UDP socket slot of the network table, an address and
// a port; nothing in the runner sets it.
void Debug_SetPingTarget(int32_t socketSlot, const char* address, int32_t port, bool on);
void PingIP();
void DebuggerDestroyIPSocket();

// ---- Debug mode ----

void Debug_InstallErrorHook();
void Debug_PhysicsAssertHook(bool condition, const char* text);
