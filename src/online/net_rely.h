// The reliable UDP layer: datagrams of a socket with the reliable flag carry
// a CRC, a kind and a sequence number, wait in a resend list until the
// receiver acknowledges them, and are sent again every 3 s meanwhile. The
// receiver drops damaged packets and duplicates and acknowledges what it got
// once a second. Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t kRelyHeaderSize = 12;
constexpr int32_t kRelyPlainHeaderSize = 8;
constexpr int32_t kRelyRingSize = 255;
enum RelyKind : uint8_t { eRelyPlain = 0, eRelyReliable = 1, eRelyAck = 2 };
constexpr int64_t kRelyAckInterval = 1000000;
constexpr int64_t kRelyResendInterval = 3000000;
// A packet is given up after this many resends.
constexpr int32_t kRelyMaxResends = 20;
// A peer with nothing pending and nothing heard for this long is forgotten.
constexpr int64_t kRelyPeerIdle = 120000000;

// Payload bytes sent, or a negative code.
int32_t Rely_Send(int32_t socketId, const char* host, int32_t port, const uint8_t* data, int32_t size);
// The payload within the datagram (its length in *payloadSize), or null.
const uint8_t* Rely_Filter(int32_t socketId, const uint8_t* datagram, int32_t size, const char* address, int32_t port,
                           int32_t* payloadSize);
void Rely_Tick();
// Frees the resend entries and peers of a destroyed socket.
void Rely_ForgetSocket(int32_t socketId);
// Frees everything and starts the sequence numbers at 1 again.
void Rely_Reset();

// For tests and the debug view.
int32_t Rely_ResendCount();
int32_t Rely_PeerCount();
// The sequence numbers waiting for acknowledgement, oldest first (at most max).
int32_t Rely_ResendSequences(uint32_t* out, int32_t max);
