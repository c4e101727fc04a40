// Datagrams reaching a socket with the reliable layer are outside input. The
// input is cut into datagrams (a length byte before each) from a few peers;
// each goes through the filter, and the timers run between them with the
// clock moving by the amount a byte gives.
#include <cstddef>
#include <cstdint>

#include "core/console.h"
#include "online/net_rely.h"
#include "online/net_socket.h"

namespace {

int64_t g_now = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    Net_SetClock([] { return g_now; });
    g_now = 0;
    Rely_Reset();
    static const char* const kAddresses[] = {"127.0.0.1", "127.0.0.2"};
    size_t at = 0;
    while (at + 2 <= size) {
        uint8_t control = data[at++];
        size_t length = data[at++];
        if (length > size - at) length = size - at;
        int32_t payloadSize = -1;
        const uint8_t* payload = Rely_Filter(control & 1, data + at, static_cast<int32_t>(length),
                                             kAddresses[(control >> 1) & 1], 6000 + ((control >> 2) & 1), &payloadSize);
        if (payload != nullptr &&
            (payload < data + at || payloadSize < 0 || payload + payloadSize != data + at + length))
            __builtin_trap();
        at += length;
        g_now += static_cast<int64_t>(control >> 3) * 250000;
        Rely_Tick();
    }
    Rely_Reset();
    return 0;
}
