// Sockets for the network layer: POSIX sockets, non-blocking, waited on with
// poll(). Failures are answered as -1 with the reason kept as the Winsock code
// the engine's messages print (PlatformNet_LastError). Addresses are IPv4 in
// network byte order, ports in host order. Every send passes MSG_NOSIGNAL, so
// a peer that has gone gives an error and never a signal.
#pragma once

#include <cstddef>
#include <cstdint>

using NetHandle = int;
constexpr NetHandle kNetNoHandle = -1;

// The Winsock codes errno is mapped to.
enum NetErrorCode : int {
    kNetErrInterrupted = 10004,
    kNetErrBadHandle = 10009,
    kNetErrAccess = 10013,
    kNetErrFault = 10014,
    kNetErrInvalid = 10022,
    kNetErrTooManyFiles = 10024,
    kNetErrWouldBlock = 10035,
    kNetErrInProgress = 10036,
    kNetErrAlready = 10037,
    kNetErrNotSocket = 10038,
    kNetErrDestinationRequired = 10039,
    kNetErrMessageSize = 10040,
    kNetErrProtocolType = 10041,
    kNetErrProtocolUnsupported = 10043,
    kNetErrNotSupported = 10045,
    kNetErrAddressInUse = 10048,
    kNetErrAddressUnavailable = 10049,
    kNetErrNetworkDown = 10050,
    kNetErrNetworkUnreachable = 10051,
    kNetErrConnectionAborted = 10053,
    kNetErrConnectionReset = 10054,
    kNetErrNoBuffers = 10055,
    kNetErrNotConnected = 10057,
    kNetErrTimedOut = 10060,
    kNetErrConnectionRefused = 10061,
    kNetErrHostUnreachable = 10065,
    kNetErrHostNotFound = 11001,
};

// The Winsock code of an errno value.
int PlatformNet_MapErrno(int error);
// The code of the last failure on this thread (0 none).
int PlatformNet_LastError();
void PlatformNet_SetLastError(int code);

// A TCP (stream) or UDP (datagram) handle, close-on-exec; -1 on failure.
NetHandle PlatformNet_Create(bool udp);
void PlatformNet_Close(NetHandle handle);

// Options; false on failure with the code kept.
bool PlatformNet_SetNonBlocking(NetHandle handle, bool on);
bool PlatformNet_SetNoDelay(NetHandle handle, bool on);
bool PlatformNet_SetLingerOff(NetHandle handle);
bool PlatformNet_SetReceiveTimeout(NetHandle handle, int32_t milliseconds);
bool PlatformNet_SetSendTimeout(NetHandle handle, int32_t milliseconds);
bool PlatformNet_SetBroadcast(NetHandle handle);
bool PlatformNet_SetReuseAddress(NetHandle handle);

// Binds to every local address (INADDR_ANY) at the port.
bool PlatformNet_BindAny(NetHandle handle, uint16_t port);
// Binds to one local address (network byte order); port 0 takes a free one.
bool PlatformNet_Bind(NetHandle handle, uint32_t address, uint16_t port);
// The port the handle is bound to, 0 when none.
uint16_t PlatformNet_LocalPort(NetHandle handle);
// 127.0.0.1 in network byte order.
uint32_t PlatformNet_Loopback();
bool PlatformNet_Listen(NetHandle handle, int backlog);
// The longest queue of completed connections the system allows a listener.
int PlatformNet_MaxBacklog();
// The accepted handle (non-blocking like its listener), or -1. The peer's
// address and port when asked for.
NetHandle PlatformNet_Accept(NetHandle handle, uint32_t* address, uint16_t* port);
// 0 when connected, else -1; a connect under way on a non-blocking handle
// keeps kNetErrWouldBlock.
int PlatformNet_Connect(NetHandle handle, uint32_t address, uint16_t port);
// The pending error of the handle (SO_ERROR) as a Winsock code, 0 for none.
int PlatformNet_PendingError(NetHandle handle);
bool PlatformNet_PeerAddress(NetHandle handle, uint32_t* address, uint16_t* port);

// Bytes sent or -1.
int PlatformNet_Send(NetHandle handle, const void* data, size_t length);
int PlatformNet_SendTo(NetHandle handle, const void* data, size_t length, uint32_t address, uint16_t port);
// Bytes read, 0 when the peer closed the stream, -1 with kNetErrWouldBlock
// when nothing is there, -1 with another code on failure.
int PlatformNet_Receive(NetHandle handle, void* data, size_t length);
int PlatformNet_ReceiveFrom(NetHandle handle, void* data, size_t length, uint32_t* address, uint16_t* port);
// Bytes waiting to be read (FIONREAD), -1 on failure.
int PlatformNet_Pending(NetHandle handle);

// Waits up to the time-out (0: only looks) for the handle to become readable
// or writable as asked: 1 ready, 0 not in time, -1 failure.
int PlatformNet_Wait(NetHandle handle, bool read, bool write, int32_t timeoutMilliseconds);
// The same over several handles for reading; ready[i] is set for each handle
// that is readable or has hung up. Returns the count of ready handles or -1.
int PlatformNet_WaitReadable(const NetHandle* handles, bool* ready, int count, int32_t timeoutMilliseconds);

// The IPv4 address of a host name or dotted text; false with
// kNetErrHostNotFound when there is none.
bool PlatformNet_Resolve(const char* host, uint32_t* address);
// Dotted text of an address; the text is at least 16 bytes.
void PlatformNet_AddressText(uint32_t address, char* text);
