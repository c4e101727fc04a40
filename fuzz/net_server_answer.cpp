// A client's bytes are outside input to a framed server: the answer to the
// greeting and whatever follows it. A client connects over loopback, the
// input is written in pieces whose lengths its first bytes give, and the
// server is polled after each.
#include <cstddef>
#include <cstdint>

#include "core/console.h"
#include "online/net_server.h"
#include "online/net_socket.h"
#include "online/network.h"
#include "platform/posix/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    int32_t slot = Net_AllocSlot();
    if (slot < 0) return 0;
    qvServer* server = new qvServer(size > 0 && (data[0] & 0x80) != 0);
    Net_Slot(slot)->server = server;
    if (server->Start(eNetTcp, 0, 4, false) != 0) {
        Net_DestroySlot(slot);
        return 0;
    }
    server->SetId(slot);
    uint16_t port = PlatformNet_LocalPort(server->m_listen->m_handle);
    NetHandle client = PlatformNet_Create(false);
    if (PlatformNet_Connect(client, PlatformNet_Loopback(), port) == 0) {
        PlatformNet_Wait(server->m_listen->m_handle, true, false, 50);
        Net_PollServer(server);
        char greeting[18];
        PlatformNet_Wait(client, true, false, 50);
        PlatformNet_Receive(client, greeting, sizeof greeting);
        size_t at = size > 0 ? 1 : 0;
        while (at < size && Net_Slot(slot)->inUse) {
            size_t piece = 1 + data[at++] % 32;
            if (piece > size - at) piece = size - at;
            if (piece > 0) PlatformNet_Send(client, data + at, piece);
            at += piece;
            PlatformNet_Wait(client, false, false, 0);
            Net_PollServer(server);
        }
        PlatformNet_Close(client);
        Net_PollServer(server);
    } else {
        PlatformNet_Close(client);
    }
    Net_DestroyAll();
    return 0;
}
