// The socket layer under the network builtins, the socket servers and the
// remote-debugger link: qvSocket over a non-blocking platform handle, the
// 12-byte framing header in front of every framed TCP packet and the
// connection handshake. Everything is polled from the main thread; nothing
// here waits except a blocking connect, which polls the game's own servers
// while it waits so that they can answer it. The byte layouts are written
// down in docs/network-protocol.md.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/posix/net.h"

class IBuffer;
class qvServer;

// The framing header: tag, header size, payload length (little-endian words).
constexpr uint32_t kNetPacketTag = 0xdeadc0de;
constexpr int32_t kNetHeaderSize = 12;
// A debugger packet's header: tag, 44, total size including the header.
constexpr uint32_t kNetDebugTag = 0xbe11c0de;
constexpr uint32_t kNetDebugHeaderWord = 44;
// A debugger request holds at least its four header words; the size word
// sizes the receive block, so it is capped well below the framing limit.
constexpr int32_t kNetDebugMinPacket = 16;
constexpr int32_t kNetDebugMaxPacket = 1024 * 1024;
// The largest packet a header may declare, and the most raw bytes one poll
// gathers; a peer declaring more is dropped.
constexpr int32_t kNetMaxPacket = 16 * 1024 * 1024;

// The handshake: greeting (18 bytes with its NUL), the client's answer (16),
// the server's acknowledgement (12) and the refusal of a full server (6).
constexpr char kNetGreeting[] = "TL:Vireon-Connect";
constexpr int32_t kNetGreetingSize = 18;
constexpr int32_t kNetAnswerSize = 16;
constexpr int32_t kNetAckSize = 12;
constexpr char kNetRefusal[] = "TL:BYE";
constexpr int32_t kNetRefusalSize = 6;
// The proof words: the answer carries the first two, the acknowledgement the
// last two.
constexpr uint32_t kNetProof1 = 0x5e7a11c3;
constexpr uint32_t kNetProof2 = 0x0b51d1a7;
constexpr uint32_t kNetProof3 = 0xa11ce5ed;
constexpr uint32_t kNetProof4 = 0x7c0ffee1;
// The answer's fourth word, which the server does not read.
constexpr uint32_t kNetAnswerFiller = 0;

constexpr int32_t kNetClientBlock = 4096;
constexpr int32_t kNetSocketBlock = 65536;
constexpr int32_t kNetUdpBlock = 65536;
constexpr int32_t kNetDefaultTimeout = 120;
// How long a blocking connect waits for each handshake message.
constexpr int32_t kNetHandshakeWait = 5000;

// What one socket's receive path does in one step at most, so that a peer
// that keeps sending (hostile or just fast) cannot stop the game: the bytes
// read from the system and the packets delivered. What is left waits, in
// order, for the next step.
constexpr int32_t kNetReceiveBytesPerStep = 8 * 1024 * 1024;
constexpr int32_t kNetReceivePacketsPerStep = 256;
// Bytes a TCP socket holds for a peer that does not read fast enough: one
// largest packet. A send that would pass it fails whole.
constexpr int64_t kNetSendQueueLimit = kNetMaxPacket + kNetHeaderSize;
// How long a destroyed socket goes on sending what it still holds.
constexpr int32_t kNetLingerMs = 10000;

enum NetSocketKind : int32_t { eNetTcp = 0, eNetUdp = 1, eNetBluetooth = 2 };
enum NetSocketState : int32_t { eNetNew = 0, eNetGreeted = 1, eNetConnected = 2, eNetClosed = 3 };

// Process-wide settings of network_set_config.
struct NetSettings {
    int32_t connectTimeout = 50000;
    bool nonBlockingConnect = false;
};
NetSettings& Net_Settings();

// The network clock in microseconds: Timing_GetTime unless a test installs
// its own. Returns the previous source (null: the default).
using NetClock = int64_t (*)();
NetClock Net_SetClock(NetClock clock);
int64_t Net_Now();

class qvSocket {
public:
    explicit qvSocket(int32_t kind);
    ~qvSocket();
    qvSocket(const qvSocket&) = delete;
    qvSocket& operator=(const qvSocket&) = delete;

    // Creates the handle with its options: 0, or a negative result.
    int Open();
    // The bare handle for the kind; false when it cannot be made.
    bool CreateOsSocket();
    // Binds to INADDR_ANY at the port: 0 or the Winsock error.
    int Bind(int32_t port);
    // Binds to one local address (network byte order): 0 or the Winsock error.
    int BindTo(uint32_t address, int32_t port);
    int Listen(int32_t backlog);
    // The accepted handle, -1 when none; the peer's address when asked for.
    NetHandle Accept(uint32_t* address);
    int ConnectTcp(const char* host, int32_t port);
    int Connect(const char* host, int32_t port);
    void PollConnect();
    // 0 failed (closed), 1 going on, 2 connected.
    int HandshakeStep();
    // TCP: the bytes go whole or not at all, never waiting: what the system
    // does not take at once waits in the send queue. The length, or -1 when
    // the queue is full or the connection has failed.
    int Send(const void* data, int32_t length);
    int SendPacket(const void* data, int32_t length);
    // Hands the send queue to the system as far as it takes it now.
    void FlushSendQueue();
    int64_t QueuedBytes() const { return static_cast<int64_t>(m_sendQueue.size() - m_sendQueueHead); }
    int SendTo(const char* host, int32_t port, const void* data, int32_t length, bool withHeader);
    int SendToHost(const char* host, int32_t port, const void* data, int32_t length);
    int Broadcast(int32_t port, const void* data, int32_t length);
    // 1 when something was read, 0 when nothing was there, -1 when the peer
    // has gone or was dropped for a bad header.
    int ReceiveTcp(qvServer* server);
    void ReceiveUdp();
    void DeliverPacket(int32_t size, const uint8_t* data);
    int SetTimeouts(int32_t receiveMs, int32_t sendMs);
    int Pending();
    void Close();
    // Closes, leaving what the send queue holds to be sent in later steps.
    void CloseAfterSending();
    void AllocReceiveBlock(int32_t size);

    // Reads up to count bytes into the start of the receive block within the
    // time, polling the game's servers while nothing comes; the bytes read.
    int WaitReceive(int32_t count, int32_t timeoutMs);
    // The greeting's answer: 16 bytes.
    static void BuildAnswer(uint8_t* out);
    static void BuildAck(uint8_t* out);

    NetHandle m_handle = kNetNoHandle;
    NetHandle m_broadcastHandle = kNetNoHandle;
    int32_t m_kind;
    int32_t m_flags = 0;
    uint32_t m_address = 0;
    int32_t m_state = eNetNew;
    bool m_debugger = false;
    bool m_connecting = false;
    bool m_handshakeWanted = false;
    bool m_handshakePending = false;
    bool m_reliable = false;
    // A raw connection: fewer than 12 bytes are a raw packet at once, even
    // when they could begin a header.
    bool m_raw = false;
    int32_t m_handshakeStep = 0;
    int64_t m_handshakeStart = 0;
    int64_t m_connectStart = 0;
    IBuffer* m_debugBuffer = nullptr;
    // The receive block: bytes read and not yet delivered lie between the
    // two offsets.
    std::vector<uint8_t> m_receive;
    int32_t m_receiveBegin = 0;
    int32_t m_receiveEnd = 0;
    std::vector<uint8_t> m_send;
    std::vector<uint8_t> m_sendQueue;
    size_t m_sendQueueHead = 0;
    std::vector<uint8_t> m_copy;
    int32_t m_id = -1;
    char m_peer[16] = {};
    int32_t m_port = 0;
    int32_t m_receiveTimeout = kNetDefaultTimeout;
    int32_t m_sendTimeout = kNetDefaultTimeout;
    int32_t m_expected = 0;
    // The last receive stopped at its packet bound with whole packets still
    // held: the next poll reads this socket whether or not the system has
    // more for it.
    bool m_backlog = false;
    bool m_receiving = false;

    // Event code may destroy the socket while it is being polled: it is then
    // closed at once and deleted when the poll returns.
    int32_t m_busy = 0;
    bool m_doomed = false;

private:
    // The size of the whole packet at the start of what is held, 0 when it
    // has not all come yet, -1 when its header ends the connection.
    int32_t NextPacket(qvServer* server);
    // A greeted client of a framed server: its next 16 bytes are the answer.
    bool AwaitsAnswer(const qvServer* server) const;
    void DeliverRaw(qvServer* server);
    void Hand(qvServer* server, int32_t offset, int32_t size);
    void Drop(const char* why);
    // Room behind the held bytes for the packet under way.
    void MakeRoom();
};

// Deletes the socket, or when it is being polled closes it and leaves the
// delete to the poller.
void Net_DisposeSocket(qvSocket* socket);
// The poller's side: marks the socket busy for the call and deletes it
// afterwards when event code disposed of it. False when it is gone.
bool Net_EnterSocket(qvSocket* socket);
bool Net_LeaveSocket(qvSocket* socket);
// Sends what destroyed sockets still held, closing each once it is all gone,
// its peer has failed or its time is up; once per step.
void Net_DrainLingering();
// Closes them all at once (shut-down).
void Net_CloseLingering();
int Net_LingeringCount();

// "localhost" is 127.0.0.1, dotted text is taken as it is, other names are
// looked up; false when there is no address.
bool Net_ResolveAddress(const char* host, uint32_t* address);
// The dotted text of the resolved host (16 bytes); false when none.
bool Net_ResolveText(const char* host, char* text);
void Net_StartWinsock();
// The message of the last network error to the debug console.
void Net_LogSocketError();
void Net_LogSocketErrorCode(int code);
// Rows of 16 bytes: offset, hex bytes, then the bytes as letters and digits.
void Net_HexDump(const uint8_t* data, int32_t length);

// Little-endian words.
inline uint32_t Net_ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void Net_WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
