// What a peer writes to a TCP connection is outside input. The first byte of
// each piece gives its length; every piece is written to a loopback
// connection and the plain socket's receive path runs after it, so headers
// and payloads arrive cut and joined in every way.
#include <cstddef>
#include <cstdint>

#include "core/console.h"
#include "online/net_socket.h"
#include "online/network.h"
#include "platform/posix/net.h"

namespace {

NetHandle g_listener = kNetNoHandle;

bool Pair(NetHandle* writer, NetHandle* reader) {
    if (g_listener == kNetNoHandle) {
        g_listener = PlatformNet_Create(false);
        PlatformNet_Bind(g_listener, PlatformNet_Loopback(), 0);
        PlatformNet_Listen(g_listener, 4);
    }
    *writer = PlatformNet_Create(false);
    if (PlatformNet_Connect(*writer, PlatformNet_Loopback(), PlatformNet_LocalPort(g_listener)) != 0) {
        PlatformNet_Close(*writer);
        return false;
    }
    *reader = PlatformNet_Accept(g_listener, nullptr, nullptr);
    return *reader != kNetNoHandle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    NetHandle writer = kNetNoHandle;
    NetHandle reader = kNetNoHandle;
    if (!Pair(&writer, &reader)) return 0;
    qvSocket* socket = new qvSocket(eNetTcp);
    socket->m_handle = reader;
    socket->AllocReceiveBlock(kNetClientBlock);
    size_t at = 0;
    while (at < size && socket->m_handle != kNetNoHandle) {
        size_t piece = 1 + data[at++] % 64;
        if (piece > size - at) piece = size - at;
        if (piece > 0) PlatformNet_Send(writer, data + at, piece);
        at += piece;
        PlatformNet_Wait(reader, true, false, 5);
        socket->ReceiveTcp(nullptr);
    }
    PlatformNet_Close(writer);
    if (socket->m_handle != kNetNoHandle) socket->ReceiveTcp(nullptr);
    delete socket;
    return 0;
}
