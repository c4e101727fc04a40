/*
 * Implements the network builtins and turns socket activity into async events for the game.
 * Sockets and servers live in one fixed table, and the slot index is the id that scripts hold. The
 * builtins check their arguments, find the slot and pass the work to qvSocket or qvServer;
 * Net_Step then polls every used slot once a step, and what arrives comes back through the
 * Net_Raise functions as a filled ds_map. Event code may create or destroy sockets in the middle
 * of a poll, so socket calls that can raise events stand between Net_EnterSocket and
 * Net_LeaveSocket, and a socket must not be touched once the latter returns false.
 */
#include "online/network.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "builtins/builtin_table.h"
#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_index.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "online/net_rely.h"
#include "online/net_server.h"
#include "online/net_socket.h"
#include "runner/async_request.h"
#include "runner/frame_hooks.h"
#include "runner/object.h"
#include "runner/startup.h"
#include "runner/step_events.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"
#include "script/value_getters.h"

namespace {

// The index is the script's id. A used slot created by the builtins here holds either a socket or
// a server, and the walks below test inUse before they trust the pointers.
NetSlot g_slots[kNetTableSize];
// One past the highest slot taken since the table last had none above it:
// every slot from here on is free, so the walks of every step stop here
// instead of reading the whole table.
int32_t g_slotsEnd = 0;
// The map that outermost events share, created on first use and cleared for each later one; nested
// events do not use it.
int32_t g_eventMap = -1;
// How many RaiseEvent calls are under way: 1 inside an outermost event, 2 or more when event code
// has caused another.
int32_t g_eventDepth = 0;
NetEventWatcher g_watcher = nullptr;

void Report(const char* text) {
    ScriptHost()->Runner_ReportError(text, false);
}

// A text holding digits is not a number here, and neither is an undefined value; both end as an
// illegal argument type.
bool IsNumber(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            return true;
        default:
            return false;
    }
}

// The count, then each argument against its letter: 'n' a number, 's' a text.
bool CheckArgs(int argc, RValue* args, const char* pattern) {
    // The count is settled before the loop, so the loop reads neither past the arguments given nor
    // past the end of the pattern.
    if (argc != static_cast<int>(std::strlen(pattern))) {
        Report("Illegal argument count");
        return false;
    }
    for (int i = 0; i < argc; ++i) {
        // Every letter other than 'n' asks for a text.
        bool ok = pattern[i] == 'n' ? IsNumber(args[i]) : args[i].Kind() == VALUE_STRING;
        if (!ok) {
            Report("Illegal argument type");
            return false;
        }
    }
    return true;
}

// A slot id from a number argument: -1 unless 0 to 1,023 and in use.
int32_t SlotArg(RValue* args, int index) {
    double value = QVGR(args, index);
    // The range is tested on the double, before the cast, and in the negated form so that NaN
    // fails too. Fractions are cut: 3.9 names slot 3, while -0.5 is refused rather than becoming
    // slot 0.
    if (!(value >= 0.0 && value < static_cast<double>(kNetTableSize))) return -1;
    int32_t id = static_cast<int32_t>(value);
    return g_slots[id].inUse ? id : -1;
}

// Null for a slot that holds a server as well as for a bad id; Net_SendingSocket is the lookup
// that accepts servers.
qvSocket* SocketArg(RValue* args, int index) {
    int32_t id = SlotArg(args, index);
    return id >= 0 ? g_slots[id].socket : nullptr;
}

// The first size bytes of the buffer: false when it does not exist or the
// size is negative; a size beyond the buffer is cut to it.
bool BufferBytes(RValue* args, int bufferIndex, int sizeIndex, const uint8_t** data, int32_t* size) {
    IBuffer* buffer = Buffer_Get(QVGI64(args, bufferIndex));
    if (buffer == nullptr) return false;
    // The size is cut while it is still a double, so a huge value never reaches the integer cast:
    // with a 64-byte buffer, 1e12 gives 64 and 10.7 gives 10. The negated test below also refuses
    // NaN. The pointer handed out is the buffer's own storage, not a copy.
    double wanted = QVGR(args, sizeIndex);
    if (!(wanted >= 0.0)) return false;
    *size = static_cast<int32_t>(std::min(wanted, static_cast<double>(buffer->Size())));
    *data = buffer->Data();
    return true;
}

int32_t CreateSocket(int32_t kind) {
    Net_StartWinsock();
    if (kind == eNetBluetooth) Report("Error: Bluetooth not yet implemented");
    // The slot is claimed before the socket is made, so a full table leaves nothing to clean up.
    int32_t slot = Net_AllocSlot();
    if (slot < 0) {
        Report("Cannot allocate any more sockets");
        return -1;
    }
    qvSocket* socket = new qvSocket(kind);
    // The socket carries its slot index because the data and connect events report m_id as the id.
    socket->m_id = slot;
    socket->AllocReceiveBlock(kNetSocketBlock);
    g_slots[slot].socket = socket;
    // A UDP socket has no connect step, so it gets its handle now. A TCP socket leaves here
    // without one, which is why network_create_socket_ext makes it before binding.
    if (kind == eNetUdp) socket->CreateOsSocket();
    return slot;
}

int32_t CreateServer(RValue* args, bool raw) {
    int32_t kind = QVGI32(args, 0);
    int32_t port = QVGI32(args, 1);
    int32_t maxClients = QVGI32(args, 2);
    // Both limits are checked before a slot is claimed, so a refused server needs no undoing.
    if (maxClients > kNetMaxClients) {
        char text[128];
        std::snprintf(text, sizeof text, "Maximum number of clients for server must be less than %d on this platform",
                      kNetMaxClients);
        Report(text);
        return -1;
    }
    if (maxClients < 1) {
        Report("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (kind == eNetBluetooth) Report("Error: Bluetooth not yet implemented");
    int32_t slot = Net_AllocSlot();
    if (slot < 0) {
        Report("Cannot allocate anymore sockets");
        return -1;
    }
    qvServer* server = new qvServer(raw);
    g_slots[slot].server = server;
    // A server that cannot start is deleted and its slot reset, so the id is free again at once.
    // The server learns its id only after a successful start.
    if (server->Start(kind, port, maxClients, false) < 0) {
        delete server;
        g_slots[slot] = NetSlot{};
        return -1;
    }
    server->SetId(slot);
    return slot;
}

// ---- The builtins ----

BUILTIN_ROUTINE(F_NetworkCreateSocket) {
    // The failure result is set first, so every early return below reports -1 without further
    // code. The other builtins follow the same pattern with their own default.
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "n")) return;
    RValue_SetReal(&result, CreateSocket(QVGI32(args, 0)));
}

BUILTIN_ROUTINE(F_NetworkCreateSocketExt) {
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "nn")) return;
    int32_t slot = CreateSocket(QVGI32(args, 0));
    if (slot < 0) return;
    qvSocket* socket = g_slots[slot].socket;
    // Binding needs a handle, which a TCP socket does not have yet; a UDP socket normally got one
    // in CreateSocket, and this tries again if that failed.
    if (socket->m_handle == kNetNoHandle) {
        socket->m_handle = PlatformNet_Create(socket->m_kind == eNetUdp);
    }
    if (socket->m_handle == kNetNoHandle || socket->Bind(QVGI32(args, 1)) != 0) {
        // Destroying the slot also disposes of the socket, and the result stays -1, so the script
        // never sees the id of an unbound socket.
        Net_DestroySlot(slot);
        return;
    }
    // Kept because the events report m_port as the port.
    socket->m_port = QVGI32(args, 1);
    RValue_SetReal(&result, slot);
}

BUILTIN_ROUTINE(F_NetworkCreateServer) {
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "nnn")) return;
    RValue_SetReal(&result, CreateServer(args, false));
}

BUILTIN_ROUTINE(F_NetworkCreateServerRaw) {
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "nnn")) return;
    RValue_SetReal(&result, CreateServer(args, true));
}

// Shared by both connect builtins: framed connections go through Connect, raw ones straight to
// ConnectTcp.
void Connect(RValue& result, int argc, RValue* args, bool framed) {
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "nsn")) return;
    Net_StartWinsock();
    // A negative index is reported as an error; an unused or too large one gives -1 without a
    // message.
    if (QVGR(args, 0) < 0.0) {
        Report("Illegal socket index");
        return;
    }
    qvSocket* socket = SocketArg(args, 0);
    if (socket == nullptr || socket->m_kind != eNetTcp) return;
    const char* host = QVGS(args, 1);
    int32_t port = QVGI32(args, 2);
    // A blocking connect polls the game's own servers while it waits, and their events may destroy
    // this very socket. The busy mark delays the delete until Net_LeaveSocket, whose false result
    // means the pointer is dead.
    if (!Net_EnterSocket(socket)) return;
    socket->m_raw = !framed;
    int code = framed ? socket->Connect(host, port) : socket->ConnectTcp(host, port);
    if (!Net_LeaveSocket(socket)) return;
    // Success may only mean that the connection has begun. A non-blocking connect still has
    // m_connecting set, and a framed one may still want its handshake, so the state becomes
    // connected here only when nothing is outstanding. PollSocket reads no TCP socket before that
    // state.
    if (code == 0 && !framed && !socket->m_connecting) socket->m_state = eNetConnected;
    if (code == 0 && framed && !socket->m_connecting && !socket->m_handshakeWanted) socket->m_state = eNetConnected;
    RValue_SetReal(&result, code == 0 ? 0.0 : -1.0);
}

BUILTIN_ROUTINE(F_NetworkConnect) {
    Connect(result, argc, args, true);
}

BUILTIN_ROUTINE(F_NetworkConnectRaw) {
    Connect(result, argc, args, false);
}

BUILTIN_ROUTINE(F_NetworkSendPacket) {
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "nnn")) return;
    // SlotArg's -1 passes through Net_SendingSocket as null, so one test below covers a bad id. A
    // server's id resolves to its listening socket.
    qvSocket* socket = Net_SendingSocket(SlotArg(args, 0));
    const uint8_t* data = nullptr;
    int32_t size = 0;
    if (socket == nullptr || !BufferBytes(args, 1, 2, &data, &size)) return;
    RValue_SetReal(&result, socket->SendPacket(data, size));
}

BUILTIN_ROUTINE(F_NetworkSendRaw) {
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "nnn")) return;
    qvSocket* socket = Net_SendingSocket(SlotArg(args, 0));
    const uint8_t* data = nullptr;
    int32_t size = 0;
    if (socket == nullptr || !BufferBytes(args, 1, 2, &data, &size)) return;
    RValue_SetReal(&result, socket->Send(data, size));
}

BUILTIN_ROUTINE(F_NetworkSendBroadcast) {
    RValue_SetReal(&result, -1.0);
    // Registered with three arguments; it acts only when given four.
    if (argc != 4) return;
    if (!CheckArgs(argc, args, "nnnn")) return;
    Net_StartWinsock();
    // Checked ahead of the socket so that a missing buffer is reported even when the socket id is
    // bad as well.
    if (Buffer_Get(QVGI64(args, 2)) == nullptr) {
        Report("Illegal Buffer ID");
        return;
    }
    qvSocket* socket = Net_SendingSocket(SlotArg(args, 0));
    const uint8_t* data = nullptr;
    int32_t size = 0;
    if (socket == nullptr || !BufferBytes(args, 2, 3, &data, &size)) return;
    int code = socket->Broadcast(QVGI32(args, 1), data, size);
    // On success the answer is the size after cutting to the buffer: asking for 100 bytes of a
    // 64-byte buffer gives 64. A negative code is passed on unchanged.
    RValue_SetReal(&result, code < 0 ? code : size);
}

void SendUdp(RValue& result, int argc, RValue* args, bool withHeader) {
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "nsnnn")) return;
    int32_t id = SlotArg(args, 0);
    const uint8_t* data = nullptr;
    int32_t size = 0;
    if (id < 0 || !BufferBytes(args, 3, 4, &data, &size)) return;
    // The id is passed on rather than the socket, because reliable sending is keyed by slot id.
    RValue_SetReal(&result, Net_SendUdp(id, QVGS(args, 1), QVGI32(args, 2), data, size, withHeader));
}

BUILTIN_ROUTINE(F_NetworkSendUdp) {
    SendUdp(result, argc, args, true);
}

BUILTIN_ROUTINE(F_NetworkSendUdpRaw) {
    SendUdp(result, argc, args, false);
}

BUILTIN_ROUTINE(F_NetworkResolve) {
    RValue_SetString(&result, "");
    if (!CheckArgs(argc, args, "s")) return;
    Net_StartWinsock();
    char text[16];
    if (Net_ResolveText(QVGS(args, 0), text)) RValue_SetString(&result, text);
}

// Received data reaches the game through the data event, so this one only checks its arguments and
// answers 0 in every case.
BUILTIN_ROUTINE(F_NetworkReceivePacket) {
    RValue_SetReal(&result, 0.0);
    if (!CheckArgs(argc, args, "nnn")) return;
    if (Buffer_Get(QVGI64(args, 1)) == nullptr) Report("Illegal Buffer ID");
}

BUILTIN_ROUTINE(F_NetworkDestroy) {
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "n")) return;
    int32_t id = SlotArg(args, 0);
    if (id >= 0) Net_DestroySlot(id);
}

BUILTIN_ROUTINE(F_NetworkSetTimeout) {
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "nnn")) return;
    qvSocket* socket = Net_SendingSocket(SlotArg(args, 0));
    if (socket == nullptr) return;
    RValue_SetReal(&result, socket->SetTimeouts(QVGI32(args, 1), QVGI32(args, 2)));
}

BUILTIN_ROUTINE(F_NetworkSetConfig) {
    RValue_SetReal(&result, -1.0);
    if (!CheckArgs(argc, args, "nn")) return;
    int32_t code = QVGI32(args, 0);
    double value = QVGR(args, 1);
    NetSettings& settings = Net_Settings();
    switch (code) {
        case 0:
            settings.connectTimeout = static_cast<int32_t>(value);
            break;
        case 1:
            settings.nonBlockingConnect = value > 0.5;
            break;
        // For these two codes the second argument is a socket id, not a setting: 2 turns reliable
        // sending on for that socket and 3 turns it off. An id without a socket changes nothing
        // and still answers 0.
        case 2:
        case 3: {
            qvSocket* socket = SocketArg(args, 1);
            if (socket != nullptr) socket->m_reliable = code == 2;
            break;
        }
        default:
            Report("network_set_config : unknown parameter");
            return;
    }
    RValue_SetReal(&result, 0.0);
}

// ---- The event ----

int32_t EventMap() {
    // RaiseEvent has already raised the depth, so 1 is the outermost event. A nested one needs a
    // fresh map, since clearing the shared one would empty the async_load that the outer event is
    // still reading.
    if (g_eventDepth > 1) return DS_MapCreate();
    // Event code can destroy the shared map, so its id is looked up again before reuse and a new
    // map made when it is gone.
    if (g_eventMap < 0 || DS_Maps.Get(g_eventMap) == nullptr) {
        g_eventMap = DS_MapCreate();
    } else {
        DS_MapClear(g_eventMap);
    }
    return g_eventMap;
}

// Performs event 68 with a filled map; a nested event has a map of its own
// and the outer event's async_load comes back afterwards.
template <typename Fill>
void RaiseEvent(Fill fill) {
    ++g_eventDepth;
    int32_t map = EventMap();
    // The map is filled before any event code runs, as that code may destroy the socket whose
    // fields are copied here.
    fill(map);
    int32_t previous = AsyncLoadMap;
    AsyncLoadMap = map;
    if (g_watcher != nullptr) g_watcher(map);
    Event_PerformOnListed(EVENT_OTHER, kNetEvent);
    // An outermost event leaves async_load at -1 and keeps its map for the next event; a nested
    // one puts the outer map back and destroys its own. The depth must drop last, because both
    // tests read it.
    AsyncLoadMap = g_eventDepth > 1 ? previous : -1;
    if (g_eventDepth > 1) DS_MapDestroy(map);
    --g_eventDepth;
}

// Moves one plain socket: first its connection, then its receiving. Each half has its own enter
// and leave, because the connect result event may already have destroyed the socket before there
// is anything to read.
void PollSocket(qvSocket* socket) {
    if (!Net_EnterSocket(socket)) return;
    socket->PollConnect();
    if (!Net_LeaveSocket(socket)) return;
    // Until the connection and handshake are finished, incoming bytes belong to the handshake and
    // must not be taken as packets.
    if (socket->m_handle == kNetNoHandle || socket->m_connecting || socket->m_handshakePending ||
        socket->m_handshakeWanted || socket->m_receive.empty())
        return;
    if (!Net_EnterSocket(socket)) return;
    if (socket->m_kind == eNetTcp) {
        // A TCP socket that is only bound, or has not finished connecting, has nothing to read.
        if (socket->m_state != eNetConnected) {
            // The busy mark must be taken back on this path too, or a later dispose would wait for
            // a poll that is already over.
            Net_LeaveSocket(socket);
            return;
        }
        // A doomed socket was closed by event code during the receive, and Net_LeaveSocket deletes
        // it. Otherwise a lost peer closes the socket but leaves its slot in use, so the id stays
        // valid until it is destroyed.
        if (socket->ReceiveTcp(nullptr) < 0 && !socket->m_doomed) {
            DebugConsole->Output("Socket(%d) Disconnected: %s\n", socket->m_id, socket->m_peer);
            socket->Close();
            socket->m_state = eNetClosed;
        }
    } else if (socket->m_kind == eNetUdp) {
        socket->ReceiveUdp();
    }
    Net_LeaveSocket(socket);
}

}  // namespace

// ---- The table ----

int32_t Net_AllocSlot() {
    // The lowest free slot wins, so ids are reused soon after they are released. With slots 0 and
    // 1 taken, this returns 2 and moves g_slotsEnd to 3.
    for (int32_t i = 0; i < kNetTableSize; ++i) {
        if (!g_slots[i].inUse) {
            g_slots[i] = NetSlot{};
            g_slots[i].inUse = true;
            g_slotsEnd = std::max(g_slotsEnd, i + 1);
            return i;
        }
    }
    return -1;
}

// Checks the range only; a free slot is returned as well, so callers must test inUse themselves.
NetSlot* Net_Slot(int32_t id) {
    return id >= 0 && id < kNetTableSize ? &g_slots[id] : nullptr;
}

qvSocket* Net_SendingSocket(int32_t id) {
    NetSlot* slot = Net_Slot(id);
    if (slot == nullptr || !slot->inUse) return nullptr;
    if (slot->socket != nullptr) return slot->socket;
    return slot->server != nullptr ? slot->server->m_listen : nullptr;
}

int32_t Net_FreeSlotOfSocket(qvSocket* socket) {
    for (int32_t i = 0; i < kNetTableSize; ++i) {
        if (g_slots[i].inUse && g_slots[i].socket == socket) {
            // The server pointer is saved and the slot cleared before anything is disposed of, so
            // the table never shows an object that is being torn down. Unlike Net_DestroySlot,
            // this does not call CloseAfterSending. Returns the freed id, or -1 when no slot holds
            // the socket.
            qvServer* server = g_slots[i].server;
            g_slots[i] = NetSlot{};
            Rely_ForgetSocket(i);
            Net_DisposeSocket(socket);
            Net_DisposeServer(server);
            return i;
        }
    }
    return -1;
}

void Net_DestroySlot(int32_t id) {
    NetSlot* slot = Net_Slot(id);
    if (slot == nullptr || !slot->inUse) return;
    // The slot is detached from its objects first, so a second destroy of the same id returns at
    // the test above instead of disposing twice.
    slot->inUse = false;
    qvSocket* socket = slot->socket;
    qvServer* server = slot->server;
    slot->socket = nullptr;
    slot->server = nullptr;
    slot->serverClient = false;
    if (server != nullptr) {
        // Its clients stay open as plain sockets.
        for (NetSlot& other : g_slots) {
            // The table test picks out this server's clients from those of other servers. With
            // serverClient cleared, Net_Step reads them through PollSocket from now on, since no
            // server does it for them.
            if (other.inUse && other.serverClient && other.socket != nullptr &&
                server->m_table.Contains(other.socket)) {
                server->RemoveClient(other.socket);
                other.serverClient = false;
            }
        }
        Net_DisposeServer(server);
    }
    if (socket != nullptr) {
        // The socket may be a client of some server, which must forget it before it is deleted or
        // it would keep a dangling pointer.
        for (NetSlot& other : g_slots)
            if (other.inUse && other.server != nullptr) other.server->RemoveClient(socket);
        // What the game sent before it let go still reaches the peer.
        socket->CloseAfterSending();
        socket->m_state = eNetClosed;
        Net_DisposeSocket(socket);
    }
    Rely_ForgetSocket(id);
}

void Net_DestroyAll() {
    for (int32_t i = 0; i < kNetTableSize; ++i)
        Net_DestroySlot(i);
    // Comes after the slots, because destroying them can leave sockets behind that are still
    // sending; at shut-down these are cut off.
    Net_CloseLingering();
    Rely_Reset();
}

// Polls the servers alone, without the plain sockets, lingering sockets and reliable resends that
// Net_Step also handles.
void Net_PollServers() {
    for (int32_t i = 0; i < g_slotsEnd; ++i)
        if (g_slots[i].inUse && g_slots[i].server != nullptr) Net_PollServer(g_slots[i].server);
}

void Net_Step() {
    // The end is read again at every slot: an event raised on the way may
    // open a socket, which this pass then moves too.
    for (int32_t i = 0; i < g_slotsEnd; ++i) {
        // The reference stays good whatever events do, since the table never moves, but the slot's
        // contents may change during a poll.
        NetSlot& slot = g_slots[i];
        if (!slot.inUse) continue;
        // Waiting bytes go out before the slot is polled, for server clients as well as plain
        // sockets.
        if (slot.socket != nullptr) slot.socket->FlushSendQueue();
        if (slot.server != nullptr) {
            Net_PollServer(slot.server);
        } else if (slot.socket != nullptr) {
            if (slot.serverClient) {
                // A server's client is read by its server; only its connect state moves here.
                qvSocket* socket = slot.socket;
                if (Net_EnterSocket(socket)) {
                    socket->PollConnect();
                    Net_LeaveSocket(socket);
                }
            } else {
                PollSocket(slot.socket);
            }
        }
    }
    // Lowered only after the walk, and only past free slots at the top: with slots 0 and 5 taken,
    // freeing 5 brings the end from 6 to 1, while freeing 0 leaves it at 6.
    while (g_slotsEnd > 0 && !g_slots[g_slotsEnd - 1].inUse)
        --g_slotsEnd;
    // Runs after the slots, so a socket destroyed by an event in this pass gets its first chance
    // to send the rest in the same step.
    Net_DrainLingering();
    Rely_Tick();
}

int32_t Net_SendUdp(int32_t id, const char* host, int32_t port, const uint8_t* data, int32_t size, bool withHeader) {
    NetSlot* slot = Net_Slot(id);
    if (slot == nullptr || !slot->inUse) return -1;
    // Reliable delivery applies only to framed packets from a slot's own socket. Raw datagrams,
    // and those sent through a server's id, go directly to SendTo.
    if (withHeader && slot->socket != nullptr && slot->socket->m_reliable) return Rely_Send(id, host, port, data, size);
    qvSocket* socket = Net_SendingSocket(id);
    if (socket == nullptr) return -1;
    return socket->SendTo(host, port, data, size, withHeader);
}

// ---- Raising events ----

void Net_RaiseServerEvent(int32_t serverId, int32_t clientId, int32_t port, const char* address, bool connected) {
    // Here id is the server and socket is the client that came or went, whereas the data event
    // puts the receiving socket in id.
    RaiseEvent([&](int32_t map) {
        DS_MapAddRealNoCheck(map, "type", connected ? eNetEventConnect : eNetEventDisconnect);
        DS_MapAddRealNoCheck(map, "id", serverId);
        DS_MapAddRealNoCheck(map, "socket", clientId);
        DS_MapAddRealNoCheck(map, "port", port);
        DS_MapAddStringNoCheck(map, "ip", address);
    });
}

void Net_RaiseDataEvent(const qvSocket* socket, int32_t bufferId, int32_t size) {
    RaiseEvent([&](int32_t map) {
        DS_MapAddRealNoCheck(map, "type", eNetEventData);
        DS_MapAddRealNoCheck(map, "id", socket->m_id);
        DS_MapAddRealNoCheck(map, "buffer", bufferId);
        DS_MapAddRealNoCheck(map, "size", size);
        DS_MapAddStringNoCheck(map, "ip", socket->m_peer);
        DS_MapAddRealNoCheck(map, "port", socket->m_port);
    });
}

void Net_RaiseConnectResult(const qvSocket* socket, bool succeeded) {
    RaiseEvent([&](int32_t map) {
        // The socket's id goes in under both keys, so a script can read either one.
        DS_MapAddRealNoCheck(map, "type", eNetEventResult);
        DS_MapAddRealNoCheck(map, "socket", socket->m_id);
        DS_MapAddRealNoCheck(map, "id", socket->m_id);
        DS_MapAddRealNoCheck(map, "succeeded", succeeded ? 1.0 : 0.0);
        DS_MapAddStringNoCheck(map, "ip", socket->m_peer);
        DS_MapAddRealNoCheck(map, "port", socket->m_port);
    });
}

NetEventWatcher Net_SetEventWatcher(NetEventWatcher watcher) {
    // The old watcher is returned so that the caller can put it back; null turns watching off.
    NetEventWatcher previous = g_watcher;
    g_watcher = watcher;
    return previous;
}

// ---- Registration ----

void Net_RegisterFunctions() {
    // Registration starts from an empty table, so no socket from before stays open under an old
    // id.
    Net_DestroyAll();
    // The number is the argument count each name is registered with; most routines test the actual
    // count again in CheckArgs.
    static const BuiltinTableEntry kTable[] = {
        {"network_create_socket", F_NetworkCreateSocket, 1},
        {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
        {"network_create_server", F_NetworkCreateServer, 3},
        {"network_create_server_raw", F_NetworkCreateServerRaw, 3},
        {"network_connect", F_NetworkConnect, 3},
        {"network_connect_raw", F_NetworkConnectRaw, 3},
        {"network_send_packet", F_NetworkSendPacket, 3},
        {"network_send_raw", F_NetworkSendRaw, 3},
        {"network_send_broadcast", F_NetworkSendBroadcast, 3},
        {"network_send_udp", F_NetworkSendUdp, 5},
        {"network_send_udp_raw", F_NetworkSendUdpRaw, 5},
        {"network_resolve", F_NetworkResolve, 1},
        {"network_receive_packet", F_NetworkReceivePacket, 3},
        {"network_destroy", F_NetworkDestroy, 1},
        {"network_set_timeout", F_NetworkSetTimeout, 3},
        {"network_set_config", F_NetworkSetConfig, 2},
    };
    Builtin_RegisterTable(kTable);
}

void Network_Install() {
    // The current hooks are read, changed and written back, here and for the frame hooks below, so
    // that hooks installed by other modules are kept.
    RunnerStartupHooks startup = Runner_StartupHooks();
    startup.registerNetworking = Net_RegisterFunctions;
    startup.closeSockets = Net_DestroyAll;
    Runner_SetStartupHooks(startup);
    FrameHooks frame = Run_Hooks();
    frame.pollNetwork = Net_Step;
    Run_SetHooks(frame);
}
