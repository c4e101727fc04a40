/*
 * Wraps IPv4 sockets in small functions and translates errno into the Winsock codes of
 * NetErrorCode. Most failures pass through Fail, which stores the code in a thread-local variable
 * for PlatformNet_LastError. A non-blocking connection is made by PlatformNet_Connect, then
 * PlatformNet_Wait for writing, then PlatformNet_PendingError for the outcome. The receive calls
 * return at once even on a blocking handle, so waiting for data is left to PlatformNet_Wait and
 * PlatformNet_WaitReadable.
 */
#include "platform/posix/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Success does not reset this, so the code is meaningful only straight after a call that reported
// failure, on the same thread.
thread_local int t_lastError = 0;

// Must run before any other call can change errno. The constant false lets callers join it to a
// test with ||, so that it runs only when the test fails.
bool Fail() {
    t_lastError = PlatformNet_MapErrno(errno);
    return false;
}

// The address is already in network byte order and is stored as it is; only the port is converted.
// Swapping the address too would reverse it.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    return sa;
}

void ReadAddress(const sockaddr_in& sa, uint32_t* address, uint16_t* port) {
    if (address != nullptr) *address = sa.sin_addr.s_addr;
    if (port != nullptr) *port = ntohs(sa.sin_port);
}

// 1500 ms becomes 1 s and 500000 µs. Zero means no time-out to the socket options, so zero and
// negative values both let a blocking call wait without limit.
bool SetTimeout(NetHandle handle, int option, int32_t milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(handle, SOL_SOCKET, option, &tv, sizeof tv) == 0 || Fail();
}

bool SetFlag(NetHandle handle, int level, int option, int value) {
    return setsockopt(handle, level, option, &value, sizeof value) == 0 || Fail();
}

}  // namespace

// Several errno values share a code, so the result cannot be mapped back. Values without a case
// become kNetErrInvalid.
int PlatformNet_MapErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case EINTR:
            return kNetErrInterrupted;
        case EBADF:
            return kNetErrBadHandle;
        case EACCES:
        case EPERM:
            return kNetErrAccess;
        case EFAULT:
            return kNetErrFault;
        case EINVAL:
            return kNetErrInvalid;
        case EMFILE:
        case ENFILE:
            return kNetErrTooManyFiles;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Where both names have the same value, a second case label for it would not compile.
        case EWOULDBLOCK:
#endif
        // A connect under way reports EINPROGRESS on POSIX, but Winsock reports it as would-block,
        // so it joins that group and kNetErrInProgress is not produced here.
        case EINPROGRESS:
            return kNetErrWouldBlock;
        case EALREADY:
            return kNetErrAlready;
        case ENOTSOCK:
            return kNetErrNotSocket;
        case EDESTADDRREQ:
            return kNetErrDestinationRequired;
        case EMSGSIZE:
            return kNetErrMessageSize;
        case EPROTOTYPE:
            return kNetErrProtocolType;
        case EPROTONOSUPPORT:
            return kNetErrProtocolUnsupported;
        case EOPNOTSUPP:
            return kNetErrNotSupported;
        case EADDRINUSE:
            return kNetErrAddressInUse;
        case EADDRNOTAVAIL:
            return kNetErrAddressUnavailable;
        case ENETDOWN:
            return kNetErrNetworkDown;
        case ENETUNREACH:
            return kNetErrNetworkUnreachable;
        case ECONNABORTED:
            return kNetErrConnectionAborted;
        case ECONNRESET:
        // Writing to a stream whose connection has gone gives EPIPE; callers see the same code as
        // for a reset.
        case EPIPE:
            return kNetErrConnectionReset;
        case ENOBUFS:
        case ENOMEM:
            return kNetErrNoBuffers;
        case ENOTCONN:
            return kNetErrNotConnected;
        case ETIMEDOUT:
            return kNetErrTimedOut;
        case ECONNREFUSED:
            return kNetErrConnectionRefused;
        case EHOSTUNREACH:
            return kNetErrHostUnreachable;
        default:
            return kNetErrInvalid;
    }
}

int PlatformNet_LastError() {
    return t_lastError;
}

void PlatformNet_SetLastError(int code) {
    t_lastError = code;
}

NetHandle PlatformNet_Create(bool udp) {
    NetHandle handle =
        udp ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP) : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        Fail();
        return kNetNoHandle;
    }
    return handle;
}

void PlatformNet_Close(NetHandle handle) {
    if (handle >= 0) close(handle);
}

bool PlatformNet_SetNonBlocking(NetHandle handle, bool on) {
    // The flags are read first and written back with one bit changed, so that the handle's other
    // status flags survive.
    int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) return Fail();
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(handle, F_SETFL, flags) == 0 || Fail();
}

bool PlatformNet_SetNoDelay(NetHandle handle, bool on) {
    return SetFlag(handle, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

// The zeroed structure has lingering disabled: close returns at once and the system still tries to
// deliver unsent data in the background.
bool PlatformNet_SetLingerOff(NetHandle handle) {
    linger value{};
    return setsockopt(handle, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 || Fail();
}

bool PlatformNet_SetReceiveTimeout(NetHandle handle, int32_t milliseconds) {
    return SetTimeout(handle, SO_RCVTIMEO, milliseconds);
}

bool PlatformNet_SetSendTimeout(NetHandle handle, int32_t milliseconds) {
    return SetTimeout(handle, SO_SNDTIMEO, milliseconds);
}

// Without this option the system refuses datagrams sent to a broadcast address.
bool PlatformNet_SetBroadcast(NetHandle handle) {
    return SetFlag(handle, SOL_SOCKET, SO_BROADCAST, 1);
}

// Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
bool PlatformNet_SetReuseAddress(NetHandle handle) {
    return SetFlag(handle, SOL_SOCKET, SO_REUSEADDR, 1);
}

bool PlatformNet_BindAny(NetHandle handle, uint16_t port) {
    sockaddr_in sa = MakeAddress(htonl(INADDR_ANY), port);
    return bind(handle, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 || Fail();
}

bool PlatformNet_Bind(NetHandle handle, uint32_t address, uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    return bind(handle, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 || Fail();
}

// After a bind to port 0 this tells which port the system chose. A failure also answers 0 and
// leaves the last error as it was.
uint16_t PlatformNet_LocalPort(NetHandle handle) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
    return ntohs(sa.sin_port);
}

uint32_t PlatformNet_Loopback() {
    return htonl(INADDR_LOOPBACK);
}

bool PlatformNet_Listen(NetHandle handle, int backlog) {
    return listen(handle, backlog) == 0 || Fail();
}

int PlatformNet_MaxBacklog() {
    // The kernel caps every backlog at this value; it may be raised above
    // SOMAXCONN by the administrator.
    int value = 0;
    if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
        if (std::fscanf(f, "%d", &value) != 1) value = 0;
        std::fclose(f);
    }
    // SOMAXCONN stands in when the file cannot be opened or holds no positive number.
    return value > 0 ? value : SOMAXCONN;
}

NetHandle PlatformNet_Accept(NetHandle handle, uint32_t* address, uint16_t* port) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    // accept4 sets both flags as the handle is created. An accepted socket does not inherit
    // O_NONBLOCK from its listener on Linux, and a separate fcntl would leave a moment in which
    // another thread's spawn could pass the handle on.
    NetHandle client = accept4(handle, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        Fail();
        return kNetNoHandle;
    }
    ReadAddress(sa, address, port);
    return client;
}

int PlatformNet_Connect(NetHandle handle, uint32_t address, uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    if (connect(handle, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    Fail();
    return -1;
}

// Reading SO_ERROR also clears it, so a second call normally answers 0. The code is returned
// directly and PlatformNet_LastError does not change.
int PlatformNet_PendingError(NetHandle handle) {
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return PlatformNet_MapErrno(errno);
    return PlatformNet_MapErrno(value);
}

bool PlatformNet_PeerAddress(NetHandle handle, uint32_t* address, uint16_t* port) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return Fail();
    ReadAddress(sa, address, port);
    return true;
}

// The count may be smaller than length on a stream; the caller has to send the rest.
int PlatformNet_Send(NetHandle handle, const void* data, size_t length) {
    ssize_t sent = send(handle, data, length, MSG_NOSIGNAL);
    if (sent < 0) {
        Fail();
        return -1;
    }
    return static_cast<int>(sent);
}

int PlatformNet_SendTo(NetHandle handle, const void* data, size_t length, uint32_t address, uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    ssize_t sent = sendto(handle, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (sent < 0) {
        Fail();
        return -1;
    }
    return static_cast<int>(sent);
}

// MSG_DONTWAIT applies to this call alone, whatever the handle's mode. An interrupted call is
// repeated, so kNetErrInterrupted does not come from here.
int PlatformNet_Receive(NetHandle handle, void* data, size_t length) {
    ssize_t got;
    do {
        got = recv(handle, data, length, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        Fail();
        return -1;
    }
    return static_cast<int>(got);
}

// For a datagram socket, 0 can also mean an empty datagram. On failure address and port are left
// untouched.
int PlatformNet_ReceiveFrom(NetHandle handle, void* data, size_t length, uint32_t* address, uint16_t* port) {
    sockaddr_in sa{};
    socklen_t saLength = sizeof sa;
    ssize_t got;
    do {
        got = recvfrom(handle, data, length, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &saLength);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        Fail();
        return -1;
    }
    ReadAddress(sa, address, port);
    return static_cast<int>(got);
}

// On Linux a UDP handle reports the size of the next datagram, not the sum of all that are queued.
int PlatformNet_Pending(NetHandle handle) {
    int count = 0;
    if (ioctl(handle, FIONREAD, &count) != 0) {
        Fail();
        return -1;
    }
    return count;
}

// poll reports errors and hang-ups even when they were not asked for, so 1 can also mean a failed
// connection. After a connect, PlatformNet_PendingError tells the two apart.
int PlatformNet_Wait(NetHandle handle, bool read, bool write, int32_t timeoutMilliseconds) {
    pollfd entry{};
    entry.fd = handle;
    entry.events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    int result;
    do {
        // poll takes a negative time-out as endless; here it becomes 0, a mere look.
        result = poll(&entry, 1, timeoutMilliseconds < 0 ? 0 : timeoutMilliseconds);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        Fail();
        return -1;
    }
    return result > 0 ? 1 : 0;
}

int PlatformNet_WaitReadable(const NetHandle* handles, bool* ready, int count, int32_t timeoutMilliseconds) {
    // A count of zero or less gives an empty list, and poll then only sleeps for the time-out.
    std::vector<pollfd> entries(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        entries[static_cast<size_t>(i)].fd = handles[i];
        entries[static_cast<size_t>(i)].events = POLLIN;
        // Cleared before polling, so that no stale true remains if poll fails.
        ready[i] = false;
    }
    int result;
    do {
        result = poll(entries.data(), static_cast<nfds_t>(entries.size()),
                      timeoutMilliseconds < 0 ? 0 : timeoutMilliseconds);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        Fail();
        return -1;
    }
    // Hang-ups and errors count as ready because a read then returns at once and reveals the end
    // or the error.
    for (int i = 0; i < count; ++i)
        ready[i] = (entries[static_cast<size_t>(i)].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return result;
}

bool PlatformNet_Resolve(const char* host, uint32_t* address) {
    if (host == nullptr) {
        t_lastError = kNetErrHostNotFound;
        return false;
    }
    in_addr parsed{};
    // Dotted text is parsed first and needs no name lookup.
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        *address = parsed.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // getaddrinfo has its own error numbers rather than errno, so each failure is stored as
    // kNetErrHostNotFound instead of going through Fail.
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        t_lastError = kNetErrHostNotFound;
        return false;
    }
    bool ok = false;
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        if (at->ai_family == AF_INET && at->ai_addr != nullptr) {
            *address = reinterpret_cast<sockaddr_in*>(at->ai_addr)->sin_addr.s_addr;
            ok = true;
            break;
        }
    }
    freeaddrinfo(found);
    if (!ok) t_lastError = kNetErrHostNotFound;
    return ok;
}

void PlatformNet_AddressText(uint32_t address, char* text) {
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    std::snprintf(text, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}
