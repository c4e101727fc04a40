// The network builtins, the socket table whose slots are the ids scripts
// hold, and the networking event (the "other" event 68) through which
// connections, disconnections, data and connect results reach the game.
// Net_Step moves every socket and server forward once per step.
#pragma once

#include <cstdint>

class qvSocket;
class qvServer;

constexpr int32_t kNetEvent = 68;
enum NetEventType : int32_t { eNetEventConnect = 1, eNetEventDisconnect = 2, eNetEventData = 3, eNetEventResult = 4 };

struct NetSlot {
    bool inUse = false;
    bool serverClient = false;
    qvSocket* socket = nullptr;
    qvServer* server = nullptr;
};

// The first free slot, cleared and marked in use; -1 when none.
int32_t Net_AllocSlot();
NetSlot* Net_Slot(int32_t id);
// The slot of that socket is freed and the socket deleted; the slot, or -1.
int32_t Net_FreeSlotOfSocket(qvSocket* socket);
void Net_DestroySlot(int32_t id);
void Net_DestroyAll();
void Net_PollServers();
void Net_Step();
// The socket a send names: the slot's socket or the server's listening socket.
qvSocket* Net_SendingSocket(int32_t id);
int32_t Net_SendUdp(int32_t id, const char* host, int32_t port, const uint8_t* data, int32_t size, bool withHeader);

void Net_RaiseServerEvent(int32_t serverId, int32_t clientId, int32_t port, const char* address, bool connected);
void Net_RaiseDataEvent(const qvSocket* socket, int32_t bufferId, int32_t size);
void Net_RaiseConnectResult(const qvSocket* socket, bool succeeded);

// Sees every networking event's map, while async_load names it, before the
// game's instances do (tests and tools). Returns the previous watcher.
using NetEventWatcher = void (*)(int32_t map);
NetEventWatcher Net_SetEventWatcher(NetEventWatcher watcher);

void Net_RegisterFunctions();
// Installs the registration, network-step and shut-down hooks.
void Network_Install();
