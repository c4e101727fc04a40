/*
 * Adds acknowledged delivery on top of UDP datagrams. An outgoing reliable or acknowledgement
 * packet gets a sequence number and waits in a resend list until the other side names that number
 * or the resends run out. Incoming datagrams are checked, then recorded per peer in a ring that
 * both filters repeats and collects the numbers still to be acknowledged. The periodic tick
 * flushes due acknowledgements, drops quiet peers and repeats at most one waiting packet per call.
 * Resend entries own their packet buffers, so code that discards an entry must also delete its
 * buffer.
 */
#include "online/net_rely.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/crc32.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "online/net_socket.h"
#include "online/network.h"

namespace {

struct RelyResendEntry {
    uint32_t sequence;
    int32_t bufferId;
    int32_t length;
    // The resolved address text: acknowledgements come from it.
    std::string host;
    int32_t port;
    int32_t socketId;
    int64_t lastSend;
    int32_t resends;
};

// One remote endpoint as seen from one local socket; address, port and socket together are the
// key.
struct RelyPeer {
    std::string address;
    int32_t port;
    int32_t socketId;
    // Slots from read up to write still await acknowledgement, and read == write means none do.
    // Older slots keep their numbers until overwritten, which is what lets repeats be recognised
    // after the acknowledgement went out.
    uint32_t ring[kRelyRingSize];
    int32_t read;
    int32_t write;
    int64_t lastAck;
    int64_t lastHeard;
};

// Shared by all sockets and peers. It starts at 1 because a new peer's ring is filled with 0, so a
// 0 would look already received.
uint32_t g_nextSequence = 1;
// Entries join at the back when they are sent or resent, so the head has waited longest.
std::list<RelyResendEntry> g_resend;
std::list<RelyPeer> g_peers;

uint32_t NextSequence() {
    return g_nextSequence++;
}

// A fast buffer holding the packet with its CRC; -1 when none can be made.
int32_t BuildPacket(uint8_t kind, uint32_t sequence, const uint8_t* body, int32_t bodySize) {
    int32_t total = bodySize + kRelyHeaderSize;
    int32_t id = Buffer_Create(total, eBuffer_Fast, 1);
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) return -1;
    uint8_t* p = buffer->Data();
    std::memset(p, 0, kRelyHeaderSize);
    p[4] = kind;
    Net_WriteU32(p + 8, sequence);
    if (bodySize > 0) std::memcpy(p + kRelyHeaderSize, body, static_cast<size_t>(bodySize));
    // The CRC goes in last, since it covers everything after its own four bytes: kind, zeroed
    // padding, sequence and body.
    Net_WriteU32(p, CRC32_Block(p + 4, total - 4));
    return id;
}

int32_t SendRaw(int32_t socketId, const char* host, int32_t port, int32_t bufferId, int32_t length) {
    IBuffer* buffer = Buffer_Get(bufferId);
    if (buffer == nullptr) return -1;
    // A negative length sends the whole buffer.
    if (length < 0) length = buffer->Size();
    return Net_SendUdp(socketId, host, port, buffer->Data(), length, false);
}

void QueueForResend(int32_t socketId, const char* host, int32_t port, int32_t bufferId, int32_t length,
                    uint32_t sequence) {
    char resolved[16];
    // A host that cannot be resolved is kept as given, so the entry is still queued and retried.
    std::string address = Net_ResolveText(host, resolved) ? std::string(resolved) : std::string(host);
    g_resend.push_back(RelyResendEntry{sequence, bufferId, length, address, port, socketId, Net_Now(), 0});
}

void RemoveResend(std::list<RelyResendEntry>::iterator entry) {
    Buffer_Delete(entry->bufferId);
    g_resend.erase(entry);
}

void AckSequence(uint32_t sequence, int32_t socketId, const char* address, int32_t port) {
    for (auto it = g_resend.begin(); it != g_resend.end(); ++it) {
        // The number alone is not enough: socket, port and address must match too, so one peer
        // cannot settle a packet sent to another. An unknown number is ignored.
        if (it->sequence == sequence && it->socketId == socketId && it->port == port && it->host == address) {
            RemoveResend(it);
            return;
        }
    }
}

void SendAcks(int32_t socketId, const char* address, int32_t port, const std::vector<uint8_t>& acks) {
    uint32_t sequence = NextSequence();
    int32_t id = BuildPacket(eRelyAck, sequence, acks.data(), static_cast<int32_t>(acks.size()));
    if (id < 0) return;
    int32_t length = static_cast<int32_t>(acks.size()) + kRelyHeaderSize;
    SendRaw(socketId, address, port, id, length);
    // An acknowledgement has its own sequence and is repeated like data until the peer
    // acknowledges it in turn.
    QueueForResend(socketId, address, port, id, length, sequence);
}

void FlushAcks(RelyPeer& peer) {
    int32_t pending = peer.write - peer.read;
    // Corrects for wrap-around: in a ring of 8, read 6 and write 1 give -5 + 8 = 3 pending, in
    // slots 6, 7 and 0.
    if (peer.write < peer.read) pending += kRelyRingSize;
    if (pending == 0) return;
    std::vector<uint8_t> acks(static_cast<size_t>(pending) * 4);
    int32_t at = peer.read;
    for (int32_t i = 0; i < pending; ++i) {
        Net_WriteU32(acks.data() + static_cast<size_t>(i) * 4, peer.ring[at]);
        at = (at + 1) % kRelyRingSize;
    }
    // The peer may be forgotten by the send's event code; copy what it needs.
    std::string address = peer.address;
    int32_t port = peer.port;
    int32_t socketId = peer.socketId;
    // The ring is marked as flushed before sending, so event code run by the send does not find
    // the same numbers pending.
    peer.read = peer.write;
    peer.lastAck = Net_Now();
    SendAcks(socketId, address.c_str(), port, acks);
}

RelyPeer* FindPeer(const char* address, int32_t port, int32_t socketId) {
    for (RelyPeer& peer : g_peers)
        if (peer.port == port && peer.socketId == socketId && peer.address == address) return &peer;
    return nullptr;
}

// Returns true only for a sequence not found in the peer's ring, creating the peer on first
// contact. A repeat refreshes lastHeard but is not queued for acknowledgement again.
bool RecordReceived(int32_t socketId, const char* address, int32_t port, uint32_t sequence) {
    RelyPeer* peer = FindPeer(address, port, socketId);
    int64_t now = Net_Now();
    if (peer != nullptr) {
        peer->lastHeard = now;
        for (uint32_t seen : peer->ring) {
            if (seen == sequence) {
                DebugConsole->Output("Already received packet %d from %s:%d\n", static_cast<int>(sequence), address,
                                     port);
                return false;
            }
        }
    } else {
        g_peers.push_back(RelyPeer{address, port, socketId, {}, 0, 0, now, now});
        peer = &g_peers.back();
    }
    peer->ring[peer->write] = sequence;
    peer->write = (peer->write + 1) % kRelyRingSize;
    // Flushes while one slot is still free; filling it would make write equal read, which means
    // empty. A ring of 8 therefore flushes at 7 pending.
    if ((peer->write + 1) % kRelyRingSize == peer->read) FlushAcks(*peer);
    return true;
}

}  // namespace

int32_t Rely_Send(int32_t socketId, const char* host, int32_t port, const uint8_t* data, int32_t size) {
    if (size < 0) return -1;
    uint32_t sequence = NextSequence();
    int32_t id = BuildPacket(eRelyReliable, sequence, data, size);
    if (id < 0) return -4;
    int32_t sent = SendRaw(socketId, host, port, id, size + kRelyHeaderSize);
    // Queued even when the first send failed, so a negative result does not rule out later
    // delivery. The entry takes over the buffer.
    QueueForResend(socketId, host, port, id, size + kRelyHeaderSize, sequence);
    // The caller gets body bytes without the header; a send that got no further than the header
    // counts as failure.
    if (sent > kRelyHeaderSize) return sent - kRelyHeaderSize;
    return sent < 0 ? sent : -4;
}

// Returns a pointer into the caller's datagram, or null when there is no payload to hand on: bad
// packets, repeats and acknowledgements. Plain packets skip the sequence record entirely.
const uint8_t* Rely_Filter(int32_t socketId, const uint8_t* datagram, int32_t size, const char* address, int32_t port,
                           int32_t* payloadSize) {
    *payloadSize = 0;
    if (datagram == nullptr || size < kRelyPlainHeaderSize) {
        DebugConsole->Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
        return nullptr;
    }
    if (CRC32_Block(datagram + 4, size - 4) != Net_ReadU32(datagram)) {
        DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return nullptr;
    }
    uint8_t kind = datagram[4];
    if (kind == eRelyPlain) {
        *payloadSize = size - kRelyPlainHeaderSize;
        return datagram + kRelyPlainHeaderSize;
    }
    if (kind != eRelyReliable && kind != eRelyAck) {
        DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return nullptr;
    }
    if (size < kRelyHeaderSize) {
        DebugConsole->Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
        return nullptr;
    }
    uint32_t sequence = Net_ReadU32(datagram + 8);
    if (kind == eRelyReliable) {
        if (!RecordReceived(socketId, address, port, sequence)) return nullptr;
        *payloadSize = size - kRelyHeaderSize;
        return datagram + kRelyHeaderSize;
    }
    if (RecordReceived(socketId, address, port, sequence)) {
        // Four bytes per acknowledged number; a 10-byte body yields 2 and the odd bytes are
        // ignored.
        int32_t count = (size - kRelyHeaderSize) / 4;
        for (int32_t i = 0; i < count; ++i)
            AckSequence(Net_ReadU32(datagram + kRelyHeaderSize + i * 4), socketId, address, port);
    }
    return nullptr;
}

void Rely_Tick() {
    if (g_peers.empty() && g_resend.empty()) return;
    int64_t now = Net_Now();
    for (auto it = g_peers.begin(); it != g_peers.end();) {
        if (now - it->lastAck > kRelyAckInterval) FlushAcks(*it);
        // Forgetting a peer also loses its record of repeats, so nothing may be pending and both
        // timers must have run out.
        bool idle = it->read == it->write && now - it->lastHeard > kRelyPeerIdle && now - it->lastAck > kRelyPeerIdle;
        it = idle ? g_peers.erase(it) : std::next(it);
    }
    if (g_resend.empty()) return;
    auto head = g_resend.begin();
    // Only the head is examined: if it is not due, those behind it were sent more recently.
    if (now - head->lastSend <= kRelyResendInterval) return;
    if (head->resends >= kRelyMaxResends) {
        DebugConsole->Output("RELY: no acknowledgement for packet %u to %s:%d after %d resends, giving up\n",
                             head->sequence, head->host.c_str(), head->port, head->resends);
        RemoveResend(head);
        return;
    }
    // Moved to the back as a copy before sending, so no iterator is held if the send's event code
    // changes the list. The buffer passes on with the copy and must not be deleted here.
    RelyResendEntry entry = *head;
    g_resend.erase(head);
    entry.lastSend = now;
    ++entry.resends;
    g_resend.push_back(entry);
    SendRaw(entry.socketId, entry.host.c_str(), entry.port, entry.bufferId, entry.length);
}

// Drops the socket's waiting packets and its peers without sending the acknowledgements still
// pending.
void Rely_ForgetSocket(int32_t socketId) {
    for (auto it = g_resend.begin(); it != g_resend.end();) {
        if (it->socketId == socketId) {
            Buffer_Delete(it->bufferId);
            it = g_resend.erase(it);
        } else {
            ++it;
        }
    }
    g_peers.remove_if([socketId](const RelyPeer& peer) { return peer.socketId == socketId; });
}

void Rely_Reset() {
    for (RelyResendEntry& entry : g_resend)
        Buffer_Delete(entry.bufferId);
    g_resend.clear();
    g_peers.clear();
    g_nextSequence = 1;
}

int32_t Rely_ResendCount() {
    return static_cast<int32_t>(g_resend.size());
}

int32_t Rely_PeerCount() {
    return static_cast<int32_t>(g_peers.size());
}

// Writes at most max numbers, the next one to be resent first, and returns how many were written.
int32_t Rely_ResendSequences(uint32_t* out, int32_t max) {
    int32_t n = 0;
    for (const RelyResendEntry& entry : g_resend) {
        if (n >= max) break;
        out[n++] = entry.sequence;
    }
    return n;
}
