// A datagram's bytes are outside input to the delivery, which looks for a
// framing header and hands the payload to the game in a buffer.
#include <cstddef>
#include <cstdint>

#include "core/console.h"
#include "online/net_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_Options().headless = true;
    if (size > 1 << 20) return 0;
    qvSocket socket(eNetUdp);
    socket.DeliverPacket(static_cast<int32_t>(size), data);
    return 0;
}
