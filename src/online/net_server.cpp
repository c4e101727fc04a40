/*
 * Runs the listening side of TCP and UDP. Start builds the listening socket, and each poll then
 * either accepts and reads TCP clients or takes datagrams on that one socket. On a framed server a
 * TCP client stays in the greeted state until HandleData accepts its answer; after that its
 * packets go to DeliverPacket or the debugger hook. Event code runs in the middle of a poll and
 * may remove clients or the server itself, so sockets and servers carry busy counts, table
 * membership is checked again before use, and deletion waits for the counts to reach zero.
 */
#include "online/net_server.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/console.h"
#include "data/buffer/buffer.h"
#include "online/network.h"

namespace {

// The hooks start out null, so each call through them below tests its pointer first.
NetDebuggerHooks g_debugger;

IBuffer* MakeClientBuffer(int32_t size) {
    return new IBuffer(size, eBuffer_Grow, 1);
}

}  // namespace

// Hands back the hooks that were in force so that a caller can restore them later.
NetDebuggerHooks Net_SetDebuggerHooks(const NetDebuggerHooks& hooks) {
    NetDebuggerHooks previous = g_debugger;
    g_debugger = hooks;
    return previous;
}

// ---- ClientTable ----

bool ClientTable::Add(qvSocket* socket) {
    // The lowest free place is taken. The listening socket is added first to a fresh table and so
    // gets index 0, which lets the client loops start at 1.
    int32_t free = -1;
    for (int32_t i = 0; i < capacity; ++i) {
        if (sockets[static_cast<size_t>(i)] == nullptr) {
            free = i;
            break;
        }
    }
    if (free < 0) return false;
    sockets[static_cast<size_t>(free)] = socket;
    NetHandle handle = socket->m_handle;
    bool present = false;
    for (int32_t i = 0; i < handleCount; ++i)
        present = present || handles[static_cast<size_t>(i)] == handle;
    if (!present && handleCount < capacity) handles[static_cast<size_t>(handleCount++)] = handle;
    return true;
}

bool ClientTable::Remove(qvSocket* socket) {
    bool found = false;
    for (int32_t i = 0; i < capacity; ++i) {
        if (sockets[static_cast<size_t>(i)] == socket) {
            sockets[static_cast<size_t>(i)] = nullptr;
            found = true;
            break;
        }
    }
    if (!found) return false;
    for (int32_t i = 0; i < handleCount; ++i) {
        if (handles[static_cast<size_t>(i)] == socket->m_handle) {
            // Later handles move down one place, so the list stays packed and in order: removing B
            // from A, B, C leaves A, C and a count of 2. The sockets array, in contrast, keeps its
            // gaps.
            for (int32_t j = i + 1; j < handleCount; ++j)
                handles[static_cast<size_t>(j - 1)] = handles[static_cast<size_t>(j)];
            --handleCount;
            break;
        }
    }
    return true;
}

// Compares pointers without reading through them, so PollTcp can ask about a socket that has been
// deleted meanwhile.
bool ClientTable::Contains(const qvSocket* socket) const {
    for (const qvSocket* s : sockets)
        if (s == socket) return true;
    return false;
}

// ---- Lifetime while polled ----

void Net_PollServer(qvServer* server) {
    if (server == nullptr || server->m_dead) return;
    ++server->m_busy;
    server->Poll();
    --server->m_busy;
    // Event code can poll the servers again from inside a poll, which raises the count above 1.
    // Only the outermost call brings it back to 0 and may delete.
    if (server->m_dead && server->m_busy == 0) delete server;
}

void Net_DisposeServer(qvServer* server) {
    if (server == nullptr) return;
    if (server->m_busy > 0) {
        server->m_dead = true;
        // With the listener closed, no more clients are accepted and Poll returns early, while the
        // object itself lives until Net_PollServer lets go of it.
        if (server->m_listen != nullptr) server->m_listen->Close();
        return;
    }
    delete server;
}

// ---- qvServer ----

qvServer::qvServer(bool raw) : m_raw(raw) {
    m_block.resize(kNetUdpBlock);
    Net_StartWinsock();
}

qvServer::~qvServer() {
    Net_DisposeSocket(m_listen);
    m_listen = nullptr;
}

// Returns 0, or a negative value with m_listen null, which turns Poll into a no-op. An unknown
// kind is turned away before any socket is made.
int qvServer::Start(int32_t kind, int32_t port, int32_t maxClients, bool debugger) {
    m_kind = kind;
    m_maxClients = maxClients;
    if (kind != eNetTcp && kind != eNetUdp) return -1;
    m_listen = new qvSocket(kind);
    m_listen->m_debugger = debugger;
    // An Open error ends the start only when no handle came of it; a socket with a failed option
    // can still be bound.
    if (m_listen->Open() != 0 && m_listen->m_handle == kNetNoHandle) {
        DebugConsole->Output("Error: Can't open main server socket\n");
        delete m_listen;
        m_listen = nullptr;
        return -1;
    }
    if (m_listen->m_handle == kNetNoHandle) {
        DebugConsole->Output("Error: Can't open main server socket\n");
        delete m_listen;
        m_listen = nullptr;
        return -1;
    }
    // Has to come before the bind, since the option influences whether the bind succeeds.
    PlatformNet_SetReuseAddress(m_listen->m_handle);
    int error = m_bindAddress != 0 ? m_listen->BindTo(m_bindAddress, port) : m_listen->Bind(port);
    if (error != 0) {
        DebugConsole->Output("Error (0x%8x): Can't bind port\n", error);
        DebugConsole->Output("cannot bind port ");
        delete m_listen;
        m_listen = nullptr;
        // Platform codes are positive and turned negative here, so 10013 comes back as -10013; the
        // -1 of a missing handle passes unchanged.
        return error > 0 ? -error : error;
    }
    if (kind == eNetTcp) {
        // Connections the system has completed wait here until the next
        // poll accepts them; a short queue loses clients of a burst.
        error = m_listen->Listen(PlatformNet_MaxBacklog());
        if (error != 0) {
            DebugConsole->Output("Error: Can't listen to socket\n");
            DebugConsole->Output("cannot listen on selected port");
            delete m_listen;
            m_listen = nullptr;
            return error > 0 ? -error : -1;
        }
    } else {
        m_listen->m_debugBuffer = MakeClientBuffer(m_clientBufferSize);
    }
    m_listen->m_port = port;
    m_table = ClientTable{};
    m_table.Add(m_listen);
    return 0;
}

void qvServer::SetId(int32_t id) {
    m_id = id;
    // UDP datagrams are handled through the listening socket itself, so it carries the server's id
    // too.
    if (m_listen != nullptr) m_listen->m_id = id;
}

void qvServer::Poll() {
    if (m_listen == nullptr || m_listen->m_handle == kNetNoHandle) return;
    if (m_kind == eNetTcp) {
        PollTcp();
    } else {
        PollUdp();
    }
}

void qvServer::RemoveClient(qvSocket* socket) {
    // The count falls only when the socket really was in the table, so removing the same client
    // twice does not count twice.
    if (m_table.Remove(socket)) --m_clientCount;
}

// The client has not entered the table or a slot at this point, so deleting it is all the
// clean-up, and its destructor closes the handle.
void qvServer::Refuse(qvSocket* client, uint32_t address) {
    char text[16];
    PlatformNet_AddressText(address, text);
    DebugConsole->Output("Client Refused: %s\n", text);
    if (client->Send(kNetRefusal, kNetRefusalSize) < kNetRefusalSize) DebugConsole->Output("send error");
    delete client;
}

// Removes a client without a disconnect event, because it is used on clients for which no connect
// event was raised. Where no slot held the socket, it is disposed of directly, which waits if the
// socket is busy.
void qvServer::DropClient(qvSocket* client) {
    RemoveClient(client);
    if (client->m_debugger) {
        Net_DisposeSocket(client);
    } else if (Net_FreeSlotOfSocket(client) < 0) {
        Net_DisposeSocket(client);
    }
}

bool qvServer::DropSilentClient(int64_t atLeastUs) {
    // Raw clients are connected from the moment they are accepted, so none of them can be waiting
    // in the greeted state.
    if (m_raw) return false;
    int64_t now = Net_Now();
    qvSocket* oldest = nullptr;
    for (size_t i = 1; i < m_table.sockets.size(); ++i) {
        qvSocket* client = m_table.sockets[i];
        if (client == nullptr || client == m_listen || client->m_state != eNetGreeted) continue;
        if (now - client->m_handshakeStart < atLeastUs) continue;
        if (oldest == nullptr || client->m_handshakeStart < oldest->m_handshakeStart) oldest = client;
    }
    if (oldest == nullptr) return false;
    DropClient(oldest);
    return true;
}

// A refused or dropped client still returns true: the queue had an entry, and the accept loop in
// PollTcp should go on to the next one.
bool qvServer::AcceptClient() {
    uint32_t address = 0;
    NetHandle handle = m_listen->Accept(&address);
    if (handle == kNetNoHandle) {
        if (PlatformNet_LastError() != kNetErrWouldBlock) Net_LogSocketError();
        return false;
    }
    qvSocket* client = new qvSocket(m_kind);
    client->m_handle = handle;
    client->m_raw = m_raw;
    client->AllocReceiveBlock(kNetClientBlock);
    PlatformNet_SetNoDelay(handle, true);
    // The grace is in milliseconds and Net_Now in microseconds, so 1000 becomes 1000000. The count
    // is tested again afterwards because there may be no client silent for that long.
    if (m_clientCount >= m_maxClients) DropSilentClient(static_cast<int64_t>(kNetAnswerGrace) * 1000);
    if (m_clientCount >= m_maxClients) {
        Refuse(client, address);
        return true;
    }
    // Debugger clients take no slot and keep -1 here.
    int32_t slot = -1;
    if (m_listen->m_debugger) {
        client->m_debugger = true;
    } else {
        slot = Net_AllocSlot();
        if (slot < 0) {
            Refuse(client, address);
            return true;
        }
        NetSlot* entry = Net_Slot(slot);
        entry->serverClient = true;
        entry->socket = client;
    }
    ++m_clientCount;
    m_table.Add(client);
    uint32_t peer = address;
    PlatformNet_PeerAddress(handle, &peer, nullptr);
    PlatformNet_AddressText(peer, client->m_peer);
    DebugConsole->Output("Client(%d) Connected: %s\n", slot, client->m_peer);
    client->m_port = m_listen->m_port;
    if (client->m_debugger) {
        client->m_debugBuffer = MakeClientBuffer(m_clientBufferSize);
    } else {
        client->m_id = slot;
    }
    if (!m_raw) {
        // On a framed server the connect event waits until HandleData has seen the right answer;
        // the time taken here drives both the grace and the expiry.
        client->m_state = eNetGreeted;
        client->m_handshakeStart = Net_Now();
        if (client->Send(kNetGreeting, kNetGreetingSize) < kNetGreetingSize) {
            DebugConsole->Output("send error");
            DropClient(client);
        }
        return true;
    }
    client->m_state = eNetConnected;
    // The event comes last, since its code may remove the client or the server and nothing after
    // it touches either.
    if (!client->m_debugger) Net_RaiseServerEvent(m_id, slot, client->m_port, client->m_peer, true);
    return true;
}

void qvServer::Disconnect(qvSocket* client) {
    DebugConsole->Output("Client(%d) Disconnected: %s\n", client->m_id, client->m_peer);
    RemoveClient(client);
    // Read before it is overwritten: a client that never finished the handshake had no connect
    // event and so gets no disconnect event.
    int32_t state = client->m_state;
    client->Close();
    client->m_state = eNetClosed;
    if (client->m_debugger) {
        if (g_debugger.clearBreakpoints != nullptr) g_debugger.clearBreakpoints();
        if (g_debugger.setPaused != nullptr) g_debugger.setPaused(false);
        if (g_debugger.setConnected != nullptr) g_debugger.setConnected(false);
        Net_DisposeSocket(client);
        return;
    }
    // Port and address are copied out before the slot is freed, because the socket may no longer
    // exist when the event is raised.
    int32_t port = client->m_port;
    std::string address = client->m_peer;
    int32_t slot = Net_FreeSlotOfSocket(client);
    if (slot < 0) Net_DisposeSocket(client);
    if (state == eNetConnected && slot >= 0) Net_RaiseServerEvent(m_id, slot, port, address.c_str(), false);
}

void qvServer::ExpireHandshakes() {
    if (m_raw) return;
    int64_t now = Net_Now();
    // The shorter of the two limits counts, in microseconds: a connect time-out of 3000 ms gives
    // 3000000, one of 10000 ms is cut to 5000000.
    int64_t limit = static_cast<int64_t>(std::min(Net_Settings().connectTimeout, kNetAnswerWait)) * 1000;
    for (size_t i = 1; i < m_table.sockets.size() && !m_dead; ++i) {
        qvSocket* client = m_table.sockets[i];
        if (client == nullptr || client == m_listen || client->m_state != eNetGreeted) continue;
        if (now - client->m_handshakeStart > limit) DropClient(client);
    }
}

void qvServer::PollTcp() {
    NetHandle handles[kNetTableSize];
    qvSocket* owners[kNetTableSize];
    bool ready[kNetTableSize];
    int count = 0;
    // The poll works on a snapshot of the table, because accepting clients and running events
    // change the table during the loop below.
    for (qvSocket* socket : m_table.sockets) {
        if (socket == nullptr || socket->m_handle == kNetNoHandle) continue;
        handles[count] = socket->m_handle;
        owners[count] = socket;
        ++count;
    }
    // Bytes left over from earlier sends go out first, once per poll, whether or not the client
    // has sent anything.
    for (int i = 0; i < count; ++i)
        if (owners[i] != m_listen) owners[i]->FlushSendQueue();
    int result = PlatformNet_WaitReadable(handles, ready, count, 0);
    if (result < 0) {
        Net_LogSocketError();
        return;
    }
    // Clients that stopped at their packet bound go on with what they hold.
    for (int i = 0; i < count; ++i) {
        if (!ready[i] && owners[i]->m_backlog) {
            // The system reports nothing for packets already read into the socket's own block, so
            // without this they would wait until the peer sent more.
            ready[i] = true;
            ++result;
        }
    }
    if (result > 0) {
        for (int i = 0; i < count && !m_dead; ++i) {
            if (!ready[i]) continue;
            qvSocket* socket = owners[i];
            // Event code run by an earlier socket may have removed this one.
            if (!m_table.Contains(socket)) continue;
            if (socket == m_listen) {
                for (int n = 0; n < kNetAcceptsPerPoll && !m_dead && m_listen != nullptr && AcceptClient(); ++n) {
                }
                continue;
            }
            if (!Net_EnterSocket(socket)) continue;
            int read = socket->ReceiveTcp(this);
            // A false result means the socket is doomed and may already be deleted, so it must not
            // be touched again.
            if (!Net_LeaveSocket(socket)) continue;
            // HandleData may have dropped the client during the read; the table check keeps it
            // from being disconnected a second time.
            if (read < 0 && m_table.Contains(socket)) Disconnect(socket);
        }
    }
    if (!m_dead) ExpireHandshakes();
}

void qvServer::HandleData(qvSocket* socket, const uint8_t* data, int32_t size) {
    if (socket->m_state == eNetGreeted && m_kind == eNetTcp) {
        // Three of the answer's four words are compared; the filler word at the end is not looked
        // at.
        if (size >= kNetAnswerSize && Net_ReadU32(data) == kNetProof1 && Net_ReadU32(data + 4) == kNetProof2 &&
            Net_ReadU32(data + 8) == static_cast<uint32_t>(kNetAnswerSize)) {
            uint8_t ack[kNetAckSize];
            qvSocket::BuildAck(ack);
            // The acknowledgement is sent before the connect event, so it precedes anything the
            // event code sends to this client.
            socket->Send(ack, kNetAckSize);
            socket->m_state = eNetConnected;
            if (socket->m_debugger) {
                if (g_debugger.destroyIPSocket != nullptr) g_debugger.destroyIPSocket();
                if (g_debugger.setConnected != nullptr) g_debugger.setConnected(true);
            } else {
                Net_RaiseServerEvent(m_id, socket->m_id, socket->m_port, socket->m_peer, true);
            }
            return;
        }
        DebugConsole->Output("ERROR: login failed\n");
        DropClient(socket);
        return;
    }
    // UDP has no handshake, so its datagrams pass whatever the state of the listening socket.
    if (socket->m_state == eNetConnected || m_kind == eNetUdp) {
        // Only a debugger socket takes this branch; the same header on a game socket is delivered
        // as ordinary data.
        if (socket->m_debugger && size >= kNetHeaderSize && Net_ReadU32(data) == kNetDebugTag &&
            Net_ReadU32(data + 4) == kNetDebugHeaderWord) {
            if (socket->m_debugBuffer != nullptr) socket->m_debugBuffer->Seek(0, 0);
            if (g_debugger.processPacket != nullptr)
                g_debugger.processPacket(socket, socket->m_debugBuffer, data, size);
            return;
        }
        socket->DeliverPacket(size, data);
    }
}

void qvServer::PollUdp() {
    if (PlatformNet_Wait(m_listen->m_handle, true, false, 0) != 1) return;
    for (int32_t taken = 0;
         taken < kNetReceivePacketsPerStep && !m_dead && m_listen != nullptr && m_listen->m_handle != kNetNoHandle;
         ++taken) {
        uint32_t address = 0;
        uint16_t port = 0;
        int n = PlatformNet_ReceiveFrom(m_listen->m_handle, m_block.data(), m_block.size(), &address, &port);
        if (n <= 0) break;
        // The listening socket takes on each sender's address and port, so the event raised for
        // this datagram can report them.
        PlatformNet_AddressText(address, m_listen->m_peer);
        m_listen->m_port = port;
        if (!Net_EnterSocket(m_listen)) break;
        HandleData(m_listen, m_block.data(), n);
        if (!Net_LeaveSocket(m_listen)) {
            // Net_LeaveSocket has taken charge of deleting the socket, so the pointer is cleared
            // to keep the destructor from disposing of it again.
            m_listen = nullptr;
            break;
        }
    }
}
