/*
 * Moves bytes between the system's non-blocking sockets and the game's data events. Outgoing TCP
 * data is sent at once where possible and queued otherwise; incoming data collects in one block,
 * is cut into packets by the header's length, and reaches the game through DeliverPacket as a
 * temporary buffer. Connecting runs either blocking or in small steps from PollConnect, with a
 * greeting, answer and acknowledgement exchange on top. Event code may close or dispose of a
 * socket during its own delivery, so callers bracket the work with Net_EnterSocket and
 * Net_LeaveSocket, and loops test the handle again after each delivery.
 */
#include "online/net_socket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/timing.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "online/net_rely.h"
#include "online/net_server.h"
#include "online/network.h"
#include "platform/posix/clock.h"
#include "runner/options.h"

namespace {

NetSettings g_settings;
// While this is null, Net_Now falls back to the engine's timer.
NetClock g_clock = nullptr;

bool NetworkDebug() {
    return Runner_Options().networkDebug;
}

bool IsGreeting(const uint8_t* data) {
    return std::memcmp(data, kNetGreeting, kNetGreetingSize) == 0;
}

// Reads 12 bytes, so the caller must already hold a whole acknowledgement.
bool IsAck(const uint8_t* data) {
    return Net_ReadU32(data) == kNetProof3 && Net_ReadU32(data + 4) == kNetProof4 &&
           Net_ReadU32(data + 8) == static_cast<uint32_t>(kNetAckSize);
}

// True when the bytes are the start of a framing or debugger header.
bool IsHeaderPrefix(const uint8_t* data, int32_t length) {
    uint8_t framing[8];
    uint8_t debug[8];
    Net_WriteU32(framing, kNetPacketTag);
    Net_WriteU32(framing + 4, static_cast<uint32_t>(kNetHeaderSize));
    Net_WriteU32(debug, kNetDebugTag);
    Net_WriteU32(debug + 4, kNetDebugHeaderWord);
    // Only the tag and the header word are fixed; the third word is a size and can be anything.
    // With 3 bytes held, 3 are compared; with 11 held, the first 8.
    int32_t fixed = std::min(length, 8);
    return std::memcmp(data, framing, static_cast<size_t>(fixed)) == 0 ||
           std::memcmp(data, debug, static_cast<size_t>(fixed)) == 0;
}

}  // namespace

NetSettings& Net_Settings() {
    return g_settings;
}

// Returns the clock replaced, so that a caller can put it back.
NetClock Net_SetClock(NetClock clock) {
    NetClock previous = g_clock;
    g_clock = clock;
    return previous;
}

// The time is in microseconds, which is why time-outs given in milliseconds are multiplied by 1000
// wherever they are compared with it.
int64_t Net_Now() {
    return g_clock != nullptr ? g_clock() : Timing_GetTime();
}

void Net_StartWinsock() {
    // POSIX sockets need no start-up.
}

// Expects Winsock error numbers; a code outside the table prints nothing.
void Net_LogSocketErrorCode(int code) {
    const char* text = nullptr;
    switch (code) {
        case 10004:
            text = "Error (WSAEINTR): interrupted system call\n";
            break;
        case 10009:
            text = "Error (WSAEBADF): bad file number\n";
            break;
        case 10013:
            text = "Error (WSAEACCES): permission denied\n";
            break;
        case 10014:
            text = "Error (WSAEFAULT): bad address\n";
            break;
        case 10022:
            text = "Error (WSAEINVAL): invalid argument\n";
            break;
        case 10024:
            text = "Error (WSAEMFILE): too many open files\n";
            break;
        case 10035:
            text = "Error (WSAEWOULDBLOCK): operation would block\n";
            break;
        case 10036:
            text = "Error (WSAEINPROGRESS): operation now in progress\n";
            break;
        case 10037:
            text = "Error (WSAEALREADY): operation already in progress\n";
            break;
        case 10038:
            text = "Error (WSAENOTSOCK): socket operation on non-socket\n";
            break;
        case 10039:
            text = "Error (WSAEDESTADDRREQ): destination address required\n";
            break;
        case 10041:
            text = "Error (WSAEPROTOTYPE): protocol wrong type for socket\n";
            break;
        case 10043:
            text = "Error (WSAEPROTONOSUPPORT): protocol not suppported\n";
            break;
        case 10045:
            text = "Error (WSAEOPNOTSUPP): operation not supported on socket\n";
            break;
        case 10060:
            text = "Error (WSAETIMEDOUT): Connection timed out.\n";
            break;
        case 10061:
            text = "Error (WSAECONNREFUSED): Connection refused.\n";
            break;
        case 10108:
            text = "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n";
            break;
        default:
            break;
    }
    if (text != nullptr) DebugConsole->Output("%s", text);
}

void Net_LogSocketError() {
    Net_LogSocketErrorCode(PlatformNet_LastError());
}

void Net_HexDump(const uint8_t* data, int32_t length) {
    if (data == nullptr) return;
    for (int32_t row = 0; row < length; row += 16) {
        int32_t count = std::min(16, length - row);
        // A full row needs 12 characters of offset, 48 of hex, a tab, 32 of text and the
        // terminator, 94 in all, which fits the 112 here.
        char line[16 * 3 + 16 * 2 + 32];
        int at = std::snprintf(line, sizeof line, "%08x :: ", static_cast<unsigned>(row));
        for (int32_t i = 0; i < count; ++i)
            at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), " %02x", data[row + i]);
        line[at++] = '\t';
        for (int32_t i = 0; i < count; ++i) {
            uint8_t c = data[row + i];
            bool shown = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            line[at++] = ' ';
            line[at++] = shown ? static_cast<char>(c) : '.';
        }
        line[at] = '\0';
        DebugConsole->Output("%s\n", line);
    }
}

bool Net_ResolveAddress(const char* host, uint32_t* address) {
    if (host == nullptr) return false;
    // Spares the resolver, and whatever the machine's host table says, for the loopback name.
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    return PlatformNet_Resolve(host, address);
}

// The text buffer must hold a dotted IPv4 address with its terminator, up to 16 bytes. On failure
// it is left unwritten.
bool Net_ResolveText(const char* host, char* text) {
    uint32_t address = 0;
    if (!Net_ResolveAddress(host, &address)) return false;
    PlatformNet_AddressText(address, text);
    return true;
}

// ---- Lifetime while polled ----

void Net_DisposeSocket(qvSocket* socket) {
    if (socket == nullptr) return;
    // A busy socket is still in use further up the call stack. It is closed now so that no more
    // data flows, and Net_LeaveSocket deletes it when the last user is done.
    if (socket->m_busy > 0) {
        socket->Close();
        socket->m_state = eNetClosed;
        socket->m_doomed = true;
        return;
    }
    delete socket;
}

// Each true result must be matched by one Net_LeaveSocket; after false there is nothing to leave.
bool Net_EnterSocket(qvSocket* socket) {
    if (socket == nullptr || socket->m_doomed) return false;
    ++socket->m_busy;
    return true;
}

// Returns false for any doomed socket, even when an outer call still holds it and it has not been
// deleted yet. Either way the caller must not use it again.
bool Net_LeaveSocket(qvSocket* socket) {
    --socket->m_busy;
    if (socket->m_doomed) {
        if (socket->m_busy == 0) delete socket;
        return false;
    }
    return true;
}

// ---- Destroyed sockets that still have bytes to send ----

namespace {

// Owns the handle it took from the socket. The bytes from head onwards are still unsent, and until
// is a time of Net_Now after which the rest is given up.
struct Lingering {
    NetHandle handle;
    std::vector<uint8_t> bytes;
    size_t head;
    int64_t until;
};

std::vector<Lingering> g_lingering;

}  // namespace

void Net_DrainLingering() {
    if (g_lingering.empty()) return;
    int64_t now = Net_Now();
    for (size_t i = 0; i < g_lingering.size();) {
        Lingering& l = g_lingering[i];
        bool failed = false;
        while (l.head < l.bytes.size()) {
            int n = PlatformNet_Send(l.handle, l.bytes.data() + l.head, l.bytes.size() - l.head);
            if (n > 0) {
                l.head += static_cast<size_t>(n);
                continue;
            }
            // A full system buffer is no failure: the entry stays and is tried again at the next
            // call until its time runs out.
            failed = n < 0 && PlatformNet_LastError() != kNetErrWouldBlock;
            break;
        }
        // The index moves on only when the entry stays, because erasing brings the next entry to
        // the same index.
        if (l.head < l.bytes.size() && !failed && now < l.until) {
            ++i;
            continue;
        }
        PlatformNet_Close(l.handle);
        g_lingering.erase(g_lingering.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Net_CloseLingering() {
    // The system goes on sending what it has taken after the close; it takes
    // what fits now, without waiting.
    for (Lingering& l : g_lingering) {
        while (l.head < l.bytes.size()) {
            int n = PlatformNet_Send(l.handle, l.bytes.data() + l.head, l.bytes.size() - l.head);
            // Unlike Net_DrainLingering, a full buffer ends the attempt for good, since there will
            // be no later call for this entry.
            if (n <= 0) break;
            l.head += static_cast<size_t>(n);
        }
        PlatformNet_Close(l.handle);
    }
    g_lingering.clear();
}

int Net_LingeringCount() {
    return static_cast<int>(g_lingering.size());
}

// ---- qvSocket ----

qvSocket::qvSocket(int32_t kind) : m_kind(kind) {}

// The socket owns its debug buffer and both handles.
qvSocket::~qvSocket() {
    Close();
    if (m_debugBuffer != nullptr) delete m_debugBuffer;
}

// Can be called repeatedly, since a closed handle is marked and skipped. Unsent bytes are thrown
// away. m_state is left alone, so callers that need eNetClosed set it themselves. Zeroing the
// receive range also tells a ReceiveTcp further up the stack that nothing is held any more.
void qvSocket::Close() {
    if (m_handle != kNetNoHandle) PlatformNet_Close(m_handle);
    if (m_broadcastHandle != kNetNoHandle) PlatformNet_Close(m_broadcastHandle);
    m_handle = kNetNoHandle;
    m_broadcastHandle = kNetNoHandle;
    m_connecting = false;
    m_handshakePending = false;
    m_handshakeWanted = false;
    m_expected = 0;
    m_receiveBegin = 0;
    m_receiveEnd = 0;
    m_backlog = false;
    m_sendQueue.clear();
    m_sendQueueHead = 0;
}

// Sends what the system takes now and passes any remainder of a TCP stream, with its handle, to
// the lingering list, so the socket object can go without cutting off its last packets.
void qvSocket::CloseAfterSending() {
    FlushSendQueue();
    if (m_kind == eNetTcp && m_handle != kNetNoHandle && QueuedBytes() > 0) {
        Lingering l{m_handle, {}, 0, Net_Now() + static_cast<int64_t>(kNetLingerMs) * 1000};
        // Only the part from the head onwards is copied; the bytes before it have gone out
        // already.
        l.bytes.assign(m_sendQueue.begin() + static_cast<std::ptrdiff_t>(m_sendQueueHead), m_sendQueue.end());
        g_lingering.push_back(std::move(l));
        // The lingering entry owns the handle now; clearing it here keeps the Close below from
        // closing it.
        m_handle = kNetNoHandle;
    }
    Close();
}

// Discards whatever was held, because the range is reset along with the block.
void qvSocket::AllocReceiveBlock(int32_t size) {
    m_receive.assign(static_cast<size_t>(size), 0);
    m_receiveBegin = m_receiveEnd = 0;
}

bool qvSocket::CreateOsSocket() {
    if (m_kind != eNetTcp && m_kind != eNetUdp) return false;
    m_handle = PlatformNet_Create(m_kind == eNetUdp);
    return m_handle != kNetNoHandle;
}

// Creates the handle if there is none and sets its options. A failed option returns an error but
// leaves the handle open, so a caller can tell the two cases apart by m_handle. Failure to go
// non-blocking is only logged.
int qvSocket::Open() {
    if (m_handle == kNetNoHandle) {
        if (m_kind != eNetTcp && m_kind != eNetUdp) return -1;
        if (!CreateOsSocket()) {
            DebugConsole->Output("Error: Can't create socket\n");
            return -1;
        }
    }
    if (m_kind == eNetTcp) {
        if (!PlatformNet_SetNoDelay(m_handle, true)) {
            DebugConsole->Output("Error (0x%8x): Could not set socket option\n", PlatformNet_LastError());
            return PlatformNet_LastError();
        }
        if (!PlatformNet_SetLingerOff(m_handle)) {
            DebugConsole->Output("Error (0x%08x): Could not set socket option\n", PlatformNet_LastError());
            return PlatformNet_LastError();
        }
    }
    if (!PlatformNet_SetNonBlocking(m_handle, true)) DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    return SetTimeouts(m_receiveTimeout, m_sendTimeout);
}

int qvSocket::SetTimeouts(int32_t receiveMs, int32_t sendMs) {
    // Stored before the handle is tested, so values set on a closed socket return -1 now but are
    // applied by the next Open.
    m_receiveTimeout = receiveMs;
    m_sendTimeout = sendMs;
    if (m_handle == kNetNoHandle) return -1;
    if (!PlatformNet_SetReceiveTimeout(m_handle, receiveMs)) return -1;
    if (!PlatformNet_SetSendTimeout(m_handle, sendMs)) return -1;
    return 0;
}

int qvSocket::Bind(int32_t port) {
    if (m_handle == kNetNoHandle) return -1;
    if (!PlatformNet_BindAny(m_handle, static_cast<uint16_t>(port))) return PlatformNet_LastError();
    return 0;
}

int qvSocket::BindTo(uint32_t address, int32_t port) {
    if (m_handle == kNetNoHandle) return -1;
    if (!PlatformNet_Bind(m_handle, address, static_cast<uint16_t>(port))) return PlatformNet_LastError();
    return 0;
}

int qvSocket::Listen(int32_t backlog) {
    if (m_handle == kNetNoHandle || !PlatformNet_Listen(m_handle, backlog)) return PlatformNet_LastError();
    return 0;
}

NetHandle qvSocket::Accept(uint32_t* address) {
    if (m_handle == kNetNoHandle) return kNetNoHandle;
    return PlatformNet_Accept(m_handle, address, nullptr);
}

// An error counts as nothing pending.
int qvSocket::Pending() {
    if (m_handle == kNetNoHandle) return 0;
    int n = PlatformNet_Pending(m_handle);
    return n < 0 ? 0 : n;
}

// Returns 0 when connected, or in non-blocking mode when the connect is merely under way and
// PollConnect has to finish it. A host that cannot be resolved returns -1 before the handle is
// touched.
int qvSocket::ConnectTcp(const char* host, int32_t port) {
    uint32_t address = 0;
    if (!Net_ResolveAddress(host, &address)) return -1;
    PlatformNet_AddressText(address, m_peer);
    m_port = port;
    if (m_handle == kNetNoHandle) {
        m_handle = PlatformNet_Create(false);
        if (m_handle == kNetNoHandle) {
            DebugConsole->Output("Error: Can't create socket\n");
            return -1;
        }
    }
    PlatformNet_SetNoDelay(m_handle, true);
    if (!PlatformNet_SetNonBlocking(m_handle, true))
        DebugConsole->Output("ioctlsocket failed with error: %ld\n", static_cast<long>(PlatformNet_LastError()));
    // Bytes and a half-read packet size from an earlier connection must not be taken for the start
    // of the new stream.
    m_expected = 0;
    m_receiveBegin = 0;
    m_receiveEnd = 0;
    // A non-blocking connect normally reports that it would block; only other errors mean that it
    // failed here.
    if (PlatformNet_Connect(m_handle, address, static_cast<uint16_t>(port)) != 0 &&
        PlatformNet_LastError() != kNetErrWouldBlock) {
        DebugConsole->Output("Error (0x%8x): Could not set socket option\n", PlatformNet_LastError());
        Close();
        return -1;
    }
    if (g_settings.nonBlockingConnect) {
        m_connecting = true;
        m_connectStart = Net_Now();
        return 0;
    }
    int ready = PlatformNet_Wait(m_handle, true, true, g_settings.connectTimeout);
    if (ready != 1) {
        DebugConsole->Output("Socket timeout connecting\n");
        Close();
        return -1;
    }
    // A refused connect also makes the socket ready, so readiness alone does not prove success and
    // the pending error has to be asked for.
    int error = PlatformNet_PendingError(m_handle);
    if (error != 0) {
        DebugConsole->Output("Error (0x%8x): Could not set socket option\n", error);
        Close();
        return -1;
    }
    // The handle stays non-blocking: every read and write of the layer polls.
    return 0;
}

// Writes four words, 16 bytes; the size in the third word is part of what HandleData checks.
void qvSocket::BuildAnswer(uint8_t* out) {
    Net_WriteU32(out, kNetProof1);
    Net_WriteU32(out + 4, kNetProof2);
    Net_WriteU32(out + 8, static_cast<uint32_t>(kNetAnswerSize));
    Net_WriteU32(out + 12, kNetAnswerFiller);
}

void qvSocket::BuildAck(uint8_t* out) {
    Net_WriteU32(out, kNetProof3);
    Net_WriteU32(out + 4, kNetProof4);
    Net_WriteU32(out + 8, static_cast<uint32_t>(kNetAckSize));
}

// Blocks until count bytes have come, the time is up or the connection ends, and returns how many
// bytes arrived. They lie at the start of m_receive, but the receive range is not advanced, so the
// framing never sees handshake bytes. It asks for no more than count, which leaves following data
// in the system.
int qvSocket::WaitReceive(int32_t count, int32_t timeoutMs) {
    if (static_cast<int32_t>(m_receive.size()) < count) m_receive.resize(static_cast<size_t>(count));
    // Uses the platform's monotonic clock in nanoseconds rather than Net_Now, so a clock set
    // through Net_SetClock has no influence on this wait.
    int64_t deadline = Platform_MonotonicNanoseconds() + static_cast<int64_t>(timeoutMs) * 1000000;
    int32_t got = 0;
    while (got < count && m_handle != kNetNoHandle) {
        int n = PlatformNet_Receive(m_handle, m_receive.data() + got, static_cast<size_t>(count - got));
        if (n > 0) {
            got += n;
            continue;
        }
        if (n == 0 || PlatformNet_LastError() != kNetErrWouldBlock) break;
        if (Platform_MonotonicNanoseconds() >= deadline) break;
        FlushSendQueue();
        // The peer may be a server in this same process, which could not send its greeting while
        // this loop blocks unless it were polled here.
        Net_PollServers();
        // Sleeps for at most 1 ms, or less if data arrives, so the loop neither spins nor starves
        // the servers.
        PlatformNet_Wait(m_handle, true, false, 1);
    }
    return got;
}

int qvSocket::Connect(const char* host, int32_t port) {
    int result = ConnectTcp(host, port);
    if (result != 0) return result;
    if (g_settings.nonBlockingConnect) {
        // The handshake cannot start before the connect is through; PollConnect sees this flag and
        // begins it then.
        m_handshakeWanted = true;
        return 0;
    }
    if (WaitReceive(kNetGreetingSize, kNetHandshakeWait) == kNetGreetingSize && IsGreeting(m_receive.data())) {
        uint8_t answer[kNetAnswerSize];
        BuildAnswer(answer);
        if (Send(answer, kNetAnswerSize) == kNetAnswerSize &&
            WaitReceive(kNetAckSize, kNetHandshakeWait) == kNetAckSize && IsAck(m_receive.data())) {
            DebugConsole->Output("Socket Connected.\n");
            return 0;
        }
    }
    Close();
    return -1;
}

// Advances a non-blocking connect in two stages, first the TCP connect and then, if wanted, the
// handshake. Each stage returns at once when there is nothing to do yet, and one result event is
// raised at the end, success or failure.
void qvSocket::PollConnect() {
    if (m_connecting) {
        if (m_handle == kNetNoHandle) {
            m_connecting = false;
            return;
        }
        int ready = PlatformNet_Wait(m_handle, false, true, 0);
        // A finished connect shows as writable, whether it succeeded or was refused; the pending
        // error tells the two apart.
        int error = ready == 1 ? PlatformNet_PendingError(m_handle) : 0;
        if (ready == 1 && error == 0) {
            m_connecting = false;
            m_connectStart = 0;
            if (m_handshakeWanted) {
                m_handshakeWanted = false;
                m_handshakeStep = 0;
                m_handshakePending = true;
            } else {
                // The state is set before the event, so its code already finds a connected socket.
                m_state = eNetConnected;
                Net_RaiseConnectResult(this, true);
                return;
            }
        } else if (ready != 0 || error != 0 ||
                   Net_Now() - m_connectStart > static_cast<int64_t>(g_settings.connectTimeout) * 1000) {
            // A refused connect is known at once; a silent one after the time-out.
            if (error != 0) Net_LogSocketErrorCode(error);
            Close();
            Net_RaiseConnectResult(this, false);
            return;
        } else {
            return;
        }
    }
    if (m_handshakePending) {
        int step = HandshakeStep();
        if (step == 0) {
            Close();
            Net_RaiseConnectResult(this, false);
        } else if (step == 2) {
            m_handshakePending = false;
            m_state = eNetConnected;
            Net_RaiseConnectResult(this, true);
        }
    }
}

// Returns 0 for failure, 1 to be called again and 2 when done. m_handshakeStep goes from 0 to 1,
// waiting for the greeting, and then to 3, waiting for the acknowledgement.
int qvSocket::HandshakeStep() {
    if (m_handle == kNetNoHandle) return 0;
    if (m_handshakeStep == 0) {
        m_handshakeStart = Net_Now();
        DebugConsole->Output("handshake start %lld\n", static_cast<long long>(m_handshakeStart));
        m_handshakeStep = 1;
        return 1;
    }
    int64_t now = Net_Now();
    bool expired = now - m_handshakeStart > static_cast<int64_t>(g_settings.connectTimeout) * 1000;
    // Only counts what has arrived without taking it, so a message that comes in pieces stays in
    // the system until it is whole.
    int n = Pending();
    // Readable with nothing to read: the peer has closed.
    bool gone = n == 0 && PlatformNet_Wait(m_handle, true, false, 0) == 1;
    int32_t want = m_handshakeStep == 1 ? kNetGreetingSize : kNetAckSize;
    if (m_handshakeStep == 1) {
        DebugConsole->Output("handshake wait1 peek %d\n", n);
        // A complete message is still read after the time-out; expiry and a closed peer matter
        // only while bytes are lacking.
        if (n < want && (expired || gone)) {
            DebugConsole->Output("handshake wait1 time_expired %lld %lld\n", static_cast<long long>(m_handshakeStart),
                                 static_cast<long long>(now));
            Close();
            return 0;
        }
        if (n < want) {
            DebugConsole->Output("handshake wait1 %d < %d\n", n, want);
            return 1;
        }
    } else {
        DebugConsole->Output("handshake wait2 peek %d\n", n);
        if (n < want && (expired || gone)) {
            Close();
            return 0;
        }
        if (n < want) return 1;
    }
    // Exactly the message; what follows it stays for the framing.
    uint8_t message[kNetGreetingSize];
    // The block is sized for the greeting and serves the acknowledgement too, so the greeting must
    // not be the shorter of the two.
    int got = PlatformNet_Receive(m_handle, message, static_cast<size_t>(want));
    if (m_handshakeStep == 1) {
        DebugConsole->Output("handshake wait1 read %d\n", got);
        if (got == want && IsGreeting(message)) {
            uint8_t answer[kNetAnswerSize];
            BuildAnswer(answer);
            if (Send(answer, kNetAnswerSize) == kNetAnswerSize) {
                // The clock starts anew, giving the acknowledgement a full time-out of its own.
                m_handshakeStart = Net_Now();
                m_handshakeStep = 3;
                return 1;
            }
        }
        Close();
        return 0;
    }
    if (got == want && IsAck(message)) {
        DebugConsole->Output("Socket Connected.\n");
        return 2;
    }
    Close();
    return 0;
}

// For TCP the result is either the full length or -1, and the full length means sent or queued: if
// the system takes 600 of 1000 bytes, 400 are queued and 1000 is returned. UDP returns what the
// system reports and queues nothing.
int qvSocket::Send(const void* data, int32_t length) {
    if (m_handle == kNetNoHandle || length < 0) return -1;
    if (m_kind == eNetUdp) return PlatformNet_Send(m_handle, data, static_cast<size_t>(length));
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Older bytes have to go first, or the stream would get out of order; for the same reason the
    // direct send below happens only with an empty queue.
    FlushSendQueue();
    if (m_handle == kNetNoHandle) return -1;
    // A packet that does not fit is refused before any of it goes, so the
    // stream never holds part of one.
    if (QueuedBytes() + length > kNetSendQueueLimit) return -1;
    int32_t sent = 0;
    if (QueuedBytes() == 0) {
        while (sent < length) {
            int n = PlatformNet_Send(m_handle, bytes + sent, static_cast<size_t>(length - sent));
            if (n > 0) {
                sent += n;
                continue;
            }
            // Anything but a full system buffer means the connection has failed.
            if (n < 0 && PlatformNet_LastError() != kNetErrWouldBlock) return -1;
            break;
        }
    }
    if (sent < length) {
        // A queue that has been sent to its end is reset first, so the new bytes do not pile up
        // behind old ones.
        if (m_sendQueueHead == m_sendQueue.size()) {
            m_sendQueue.clear();
            m_sendQueueHead = 0;
        }
        m_sendQueue.insert(m_sendQueue.end(), bytes + sent, bytes + length);
    }
    return length;
}

// Sends from the head until the queue is empty or the system's buffer is full, and never waits.
void qvSocket::FlushSendQueue() {
    if (m_kind != eNetTcp || m_handle == kNetNoHandle) return;
    while (m_sendQueueHead < m_sendQueue.size()) {
        int n = PlatformNet_Send(m_handle, m_sendQueue.data() + m_sendQueueHead, m_sendQueue.size() - m_sendQueueHead);
        if (n > 0) {
            m_sendQueueHead += static_cast<size_t>(n);
            continue;
        }
        // A failed connection takes nothing more; the receive side notices it.
        if (n < 0 && PlatformNet_LastError() != kNetErrWouldBlock) m_sendQueueHead = m_sendQueue.size();
        break;
    }
    if (m_sendQueueHead == m_sendQueue.size()) {
        m_sendQueue.clear();
        m_sendQueueHead = 0;
    } else if (m_sendQueueHead >= m_sendQueue.size() / 2) {
        // What has gone is dropped once it is half the queue, so each byte moves at most once more.
        m_sendQueue.erase(m_sendQueue.begin(), m_sendQueue.begin() + static_cast<std::ptrdiff_t>(m_sendQueueHead));
        m_sendQueueHead = 0;
    }
}

// Frames the data with the 12-byte header and returns the framed size, so 5 bytes of data give 17.
// Header and data go in one Send call, so they are accepted or refused together.
int qvSocket::SendPacket(const void* data, int32_t length) {
    if (length < 0) return -1;
    if (NetworkDebug()) {
        DebugConsole->Output("WRI : ");
        Net_HexDump(static_cast<const uint8_t*>(data), length);
    }
    m_send.resize(static_cast<size_t>(length) + kNetHeaderSize);
    Net_WriteU32(m_send.data(), kNetPacketTag);
    Net_WriteU32(m_send.data() + 4, static_cast<uint32_t>(kNetHeaderSize));
    Net_WriteU32(m_send.data() + 8, static_cast<uint32_t>(length));
    if (length > 0) std::memcpy(m_send.data() + kNetHeaderSize, data, static_cast<size_t>(length));
    return Send(m_send.data(), length + kNetHeaderSize);
}

// Returns the number of bytes with the header counted, 22 for 10 bytes of framed data, or the
// negative code of SendToHost.
int qvSocket::SendTo(const char* host, int32_t port, const void* data, int32_t length, bool withHeader) {
    if (length < 0) return -1;
    int32_t offset = withHeader ? kNetHeaderSize : 0;
    m_send.resize(static_cast<size_t>(length + offset));
    if (withHeader) {
        Net_WriteU32(m_send.data(), kNetPacketTag);
        Net_WriteU32(m_send.data() + 4, static_cast<uint32_t>(kNetHeaderSize));
        Net_WriteU32(m_send.data() + 8, static_cast<uint32_t>(length));
    }
    if (length > 0) std::memcpy(m_send.data() + offset, data, static_cast<size_t>(length));
    int result = SendToHost(host, port, m_send.data(), length + offset);
    return result < 0 ? result : length + offset;
}

// Returns 0 on success, -1 for a host that does not resolve, -2 for a missing handle or a failed
// send and -3 when only part of the data went.
int qvSocket::SendToHost(const char* host, int32_t port, const void* data, int32_t length) {
    uint32_t address = 0;
    if (!Net_ResolveAddress(host, &address)) return -1;
    if (m_handle == kNetNoHandle) return -2;
    int sent = PlatformNet_SendTo(m_handle, data, static_cast<size_t>(length), address, static_cast<uint16_t>(port));
    if (sent < 0) return -2;
    if (sent < length) return -3;
    return 0;
}

int qvSocket::Broadcast(int32_t port, const void* data, int32_t length) {
    // Broadcasting uses a handle of its own, made on first use and kept until Close, so the
    // permission to broadcast is never given to the main one.
    if (m_broadcastHandle == kNetNoHandle) {
        m_broadcastHandle = PlatformNet_Create(true);
        if (m_broadcastHandle == kNetNoHandle) return -1;
        if (!PlatformNet_SetBroadcast(m_broadcastHandle)) {
            PlatformNet_Close(m_broadcastHandle);
            m_broadcastHandle = kNetNoHandle;
            return -1;
        }
    }
    // The all-ones address reaches the hosts of the local network.
    int sent = PlatformNet_SendTo(m_broadcastHandle, data, static_cast<size_t>(length), 0xFFFFFFFFu,
                                  static_cast<uint16_t>(port));
    if (sent < 0) return -2;
    if (sent < length) return -3;
    return 0;
}

void qvSocket::Drop(const char* why) {
    DebugConsole->Output("Network: %s from %s, dropping the connection\n", why, m_peer);
    Close();
}

// The pointer leads into the receive block, so it is good only for the length of this delivery;
// DeliverPacket copies the bytes before it runs event code.
void qvSocket::Hand(qvServer* server, int32_t offset, int32_t size) {
    const uint8_t* data = m_receive.data() + offset;
    if (server != nullptr) {
        server->HandleData(this, data, size);
    } else {
        DeliverPacket(size, data);
    }
}

void qvSocket::DeliverRaw(qvServer* server) {
    int32_t offset = m_receiveBegin;
    int32_t size = m_receiveEnd - m_receiveBegin;
    m_expected = 0;
    // The range is emptied before the delivery, so these bytes are already used up if event code
    // closes or changes the socket.
    m_receiveBegin = m_receiveEnd = 0;
    Hand(server, offset, size);
}

// A socket without a server is the connecting side and never waits for an answer here.
bool qvSocket::AwaitsAnswer(const qvServer* server) const {
    return server != nullptr && !server->m_raw && m_state == eNetGreeted;
}

// Returns the size of the next whole packet, 0 when none is complete, or -1 after dropping the
// connection. m_expected carries what is known between calls: 0 for no header read yet, a positive
// number for the full packet size, -1 for raw data.
int32_t qvSocket::NextPacket(qvServer* server) {
    int32_t held = m_receiveEnd - m_receiveBegin;
    const uint8_t* data = m_receive.data() + m_receiveBegin;
    // A server's client that has been greeted answers with exactly 16 bytes;
    // what follows them is framed data.
    if (AwaitsAnswer(server)) return held >= kNetAnswerSize ? kNetAnswerSize : 0;
    if (m_expected == 0) {
        // Fewer than 12 bytes are looked at once the system has no more.
        if (held < kNetHeaderSize) return 0;
        uint32_t tag = Net_ReadU32(data);
        uint32_t word = Net_ReadU32(data + 4);
        uint32_t third = Net_ReadU32(data + 8);
        if (tag == kNetPacketTag && word == static_cast<uint32_t>(kNetHeaderSize)) {
            // Compared as unsigned before the cast, so a huge size cannot turn into a negative one
            // and get past the limit.
            if (third > static_cast<uint32_t>(kNetMaxPacket)) {
                Drop("a packet over the size limit");
                return -1;
            }
            // The framing header gives the payload alone, so 5 there means 17 bytes to wait for.
            // The debugger header's size is used as it stands, without adding anything.
            m_expected = static_cast<int32_t>(third) + kNetHeaderSize;
        } else if (tag == kNetDebugTag && word == kNetDebugHeaderWord) {
            if (third < static_cast<uint32_t>(kNetDebugMinPacket) ||
                third > static_cast<uint32_t>(kNetDebugMaxPacket)) {
                Drop("a debugger packet of a bad size");
                return -1;
            }
            m_expected = static_cast<int32_t>(third);
        } else {
            m_expected = -1;
            return 0;
        }
    }
    return m_expected > 0 && held >= m_expected ? m_expected : 0;
}

// Shifts the held bytes to the front and grows the block where needed: a range of 40 to 100
// becomes 0 to 60. Afterwards at least one byte is free, which matters because a read of zero
// bytes would look like a closed peer.
void qvSocket::MakeRoom() {
    if (m_receiveBegin > 0) {
        int32_t held = m_receiveEnd - m_receiveBegin;
        if (held > 0) std::memmove(m_receive.data(), m_receive.data() + m_receiveBegin, static_cast<size_t>(held));
        m_receiveBegin = 0;
        m_receiveEnd = held;
    }
    size_t size = m_receive.size();
    // With a known packet size the block grows to it in one step; otherwise a full block doubles.
    if (m_expected > 0 && size < static_cast<size_t>(m_expected)) {
        m_receive.resize(static_cast<size_t>(m_expected));
    } else if (static_cast<size_t>(m_receiveEnd) >= size) {
        m_receive.resize(size * 2);
    }
}

// Alternates between handing out whole packets and reading more, until the system is dry, a limit
// is reached or the socket goes away. Returns -1 when the connection has ended, 1 when something
// was read or delivered and 0 otherwise. The caller should hold the socket with Net_EnterSocket,
// because event code may dispose of it while this function still uses its members.
int qvSocket::ReceiveTcp(qvServer* server) {
    // Event code that polls the servers again (a blocking connect) must not
    // read this socket inside its own delivery.
    if (m_handle == kNetNoHandle || m_receiving) return 0;
    if (m_receive.size() < static_cast<size_t>(kNetHeaderSize)) m_receive.resize(kNetClientBlock);
    m_receiving = true;
    m_backlog = false;
    bool any = false;
    bool gone = false;
    bool dry = false;
    int32_t read = 0;
    int32_t delivered = 0;
    // Has to be evaluated anew after each delivery, since event code can close or doom the socket.
    auto alive = [&]() { return m_handle != kNetNoHandle && !m_doomed; };
    while (alive()) {
        // Every whole packet held goes first, each in its own event.
        while (alive() && m_expected >= 0 && delivered < kNetReceivePacketsPerStep) {
            int32_t size = NextPacket(server);
            if (size < 0) gone = true;
            if (size <= 0) break;
            int32_t offset = m_receiveBegin;
            // The packet is taken out of the range before its event runs, because a Close in that
            // event resets the range and a later update would spoil it.
            m_receiveBegin += size;
            m_expected = 0;
            ++delivered;
            Hand(server, offset, size);
        }
        if (gone || !alive()) break;
        if (delivered >= kNetReceivePacketsPerStep) {
            // Tells PollTcp to come back even if the system has nothing new, as the bytes left
            // over are already in this block.
            m_backlog = m_receiveEnd > m_receiveBegin;
            break;
        }
        // Needs no backlog mark: whole packets held were delivered just above, and unread data
        // remains in the system, which reports it at the next poll.
        if (read >= kNetReceiveBytesPerStep) break;
        MakeRoom();
        int32_t room = static_cast<int32_t>(m_receive.size()) - m_receiveEnd;
        room = std::min(room, kNetReceiveBytesPerStep - read);
        int n = PlatformNet_Receive(m_handle, m_receive.data() + m_receiveEnd, static_cast<size_t>(room));
        if (n == 0 || (n < 0 && PlatformNet_LastError() != kNetErrWouldBlock)) {
            gone = true;
            break;
        }
        if (n < 0) {
            dry = true;
            break;
        }
        any = true;
        read += n;
        m_receiveEnd += n;
    }
    // Also runs after the peer has closed in the ordinary way, so raw bytes that came just before
    // the end are still delivered.
    if (alive()) {
        int32_t held = m_receiveEnd - m_receiveBegin;
        // With nothing more to come for now, a short start that cannot be a
        // header is raw data; on a framed connection the start of a header
        // waits for its rest.
        if ((dry || gone) && m_expected == 0 && !AwaitsAnswer(server) && held > 0 && held < kNetHeaderSize &&
            (m_raw || !IsHeaderPrefix(m_receive.data() + m_receiveBegin, held)))
            m_expected = -1;
        // A raw packet is everything that came in this read.
        if (m_expected == -1 && held > 0) DeliverRaw(server);
        if (m_receiveBegin == m_receiveEnd) m_receiveBegin = m_receiveEnd = 0;
    }
    m_receiving = false;
    if (gone) return -1;
    return any || delivered > 0 ? 1 : 0;
}

void qvSocket::ReceiveUdp() {
    if (m_handle == kNetNoHandle) return;
    if (m_receive.size() < static_cast<size_t>(kNetUdpBlock)) m_receive.resize(kNetUdpBlock);
    // A datagram flood is bounded per step as a stream is; the rest waits in
    // the system's queue.
    for (int32_t taken = 0; taken < kNetReceivePacketsPerStep && m_handle != kNetNoHandle && !m_doomed; ++taken) {
        uint32_t address = 0;
        uint16_t port = 0;
        int n = PlatformNet_ReceiveFrom(m_handle, m_receive.data(), m_receive.size(), &address, &port);
        if (n <= 0) break;
        // Peer and port are overwritten for each datagram, so that the event reports its sender.
        PlatformNet_AddressText(address, m_peer);
        m_port = port;
        if (m_reliable) {
            int32_t payloadSize = 0;
            const uint8_t* payload = Rely_Filter(m_id, m_receive.data(), n, m_peer, m_port, &payloadSize);
            // Null stands for a datagram with nothing to deliver, such as an acknowledgement or a
            // duplicate.
            if (payload != nullptr) DeliverPacket(payloadSize, payload);
        } else {
            DeliverPacket(n, m_receive.data());
        }
    }
}

// Copies the bytes, strips a framing header if there is one, and lends the payload to the game in
// a buffer that exists for the length of the event. Data without that header is passed on whole.
void qvSocket::DeliverPacket(int32_t size, const uint8_t* data) {
    if (size < 0 || (size > 0 && data == nullptr)) return;
    if (NetworkDebug()) {
        DebugConsole->Output("RCV : ");
        Net_HexDump(data, size);
    }
    m_copy.resize(static_cast<size_t>(std::max(size, 1)));
    if (size > 0) std::memmove(m_copy.data(), data, static_cast<size_t>(size));
    const uint8_t* payload = m_copy.data();
    int32_t length = size;
    if (size >= kNetHeaderSize && Net_ReadU32(payload) == kNetPacketTag &&
        Net_ReadU32(payload + 4) == static_cast<uint32_t>(kNetHeaderSize)) {
        // A datagram may declare more than it brings: only what is there goes on.
        uint32_t declared = Net_ReadU32(payload + 8);
        // For a datagram of 20 bytes that declares 100, the smaller of 100 and 8 is taken, so the
        // copy below stays within the bytes received.
        length = static_cast<int32_t>(std::min<uint32_t>(declared, static_cast<uint32_t>(size - kNetHeaderSize)));
        payload += kNetHeaderSize;
    }
    // An empty payload still gets a buffer (buffers have at least one byte).
    int32_t bufferId = Buffer_Create(std::max(length, 1), eBuffer_Fixed, 1);
    IBuffer* buffer = Buffer_Get(bufferId);
    if (buffer == nullptr) return;
    // Buffer ids are reused, so the serial is remembered to recognise this very buffer after the
    // event.
    uint64_t serial = buffer->Serial();
    if (length > 0) std::memcpy(buffer->Data(), payload, static_cast<size_t>(length));
    Net_RaiseDataEvent(this, bufferId, length);
    // The game may have deleted the buffer and made another in its slot.
    IBuffer* after = Buffer_Get(bufferId);
    if (after != nullptr && after->Serial() == serial) Buffer_Delete(bufferId);
}
