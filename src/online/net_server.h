// Socket servers: a listening TCP or UDP socket with a table of up to 1,024
// clients, polled once per step. A framed TCP server plays the server side of
// the handshake; a raw one takes clients as they come. Complete packets go to
// the game's data event, or for debugger sockets to the debugger.
#pragma once

#include <array>
#include <cstdint>

#include "online/net_socket.h"

constexpr int32_t kNetTableSize = 1024;
constexpr int32_t kNetMaxClients = 1014;
constexpr int32_t kNetClientBufferSize = 131072;
// A client that has not answered the greeting within this time (or the
// connect time-out, when that is shorter) is dropped; an honest one answers
// within a round trip.
constexpr int32_t kNetAnswerWait = 5000;
// When the server is full, a client still silent after this long gives its
// place to the one arriving, so that connections that never answer cannot
// keep the players out.
constexpr int32_t kNetAnswerGrace = 1000;
// Clients taken from the listening socket in one poll at most.
constexpr int32_t kNetAcceptsPerPoll = 64;

// What a debugger server reaches in the debugger link; every member may be null.
struct NetDebuggerHooks {
    void (*destroyIPSocket)() = nullptr;
    void (*setConnected)(bool connected) = nullptr;
    void (*setPaused)(bool paused) = nullptr;
    void (*clearBreakpoints)() = nullptr;
    void (*processPacket)(qvSocket* socket, IBuffer* buffer, const uint8_t* data, int32_t size) = nullptr;
};
NetDebuggerHooks Net_SetDebuggerHooks(const NetDebuggerHooks& hooks);

// Socket objects and their handles; the listening socket is the first entry.
struct ClientTable {
    int32_t capacity = kNetTableSize;
    int32_t handleCount = 0;
    std::array<NetHandle, kNetTableSize> handles{};
    std::array<qvSocket*, kNetTableSize> sockets{};

    bool Add(qvSocket* socket);
    // True when the socket was in the table.
    bool Remove(qvSocket* socket);
    bool Contains(const qvSocket* socket) const;
};

class qvServer {
public:
    explicit qvServer(bool raw);
    ~qvServer();
    qvServer(const qvServer&) = delete;
    qvServer& operator=(const qvServer&) = delete;

    int Start(int32_t kind, int32_t port, int32_t maxClients, bool debugger);
    void SetId(int32_t id);
    void Poll();
    void RemoveClient(qvSocket* socket);
    void HandleData(qvSocket* socket, const uint8_t* data, int32_t size);

    qvSocket* m_listen = nullptr;
    ClientTable m_table;
    std::vector<uint8_t> m_block;
    int32_t m_clientBufferSize = kNetClientBufferSize;
    int32_t m_id = -1;
    bool m_raw;
    int32_t m_kind = eNetTcp;
    int32_t m_maxClients = kNetMaxClients;
    int32_t m_clientCount = 0;
    // The local address Start binds to (network byte order); 0 for every one.
    uint32_t m_bindAddress = 0;

    // Destroyed by event code during its own poll: deleted when the poll returns.
    int32_t m_busy = 0;
    bool m_dead = false;

private:
    void PollTcp();
    void PollUdp();
    // False when no client was waiting.
    bool AcceptClient();
    // Drops the longest-silent greeted client when it has waited at least
    // the time; false when there is none.
    bool DropSilentClient(int64_t atLeastUs);
    void Refuse(qvSocket* client, uint32_t address);
    void Disconnect(qvSocket* client);
    void DropClient(qvSocket* client);
    void ExpireHandshakes();
};

// Polls the server unless it is gone, deleting it afterwards when event code
// destroyed it.
void Net_PollServer(qvServer* server);
// Deletes the server, or when it is being polled leaves that to the poller.
void Net_DisposeServer(qvServer* server);
