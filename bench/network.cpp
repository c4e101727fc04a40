// Framed packets of 1 KB over a loopback connection, taken apart by the
// socket's receive path and each delivered to the game in its own buffer and
// event, beside a plain recv loop moving the same bytes. Read as a ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "online/net_socket.h"
#include "online/network.h"
#include "platform/posix/net.h"

namespace {

// One pass carries 256 packets of 12 + 1024 bytes each, 265,216 bytes in all. Both benchmarks move
// this same stream, so their byte rates can be compared directly.
constexpr int kPackets = 256;
constexpr int kPayload = 1024;

// Packets delivered in the current pass; the event watcher adds one per event, and the receive
// loop ends on this count.
int g_delivered = 0;

// Both ends of one loopback connection, made on a single thread. Binding to port 0 lets the system
// choose a free port, so the port can be read back only after the bind, and listening has to come
// before the connect. The listener is closed once the accept has produced the reader. The pair
// owns both handles, hence no copying.
struct Pair {
    NetHandle writer = kNetNoHandle;
    NetHandle reader = kNetNoHandle;
    Pair() {
        NetHandle listener = PlatformNet_Create(false);
        PlatformNet_Bind(listener, PlatformNet_Loopback(), 0);
        PlatformNet_Listen(listener, 1);
        writer = PlatformNet_Create(false);
        PlatformNet_Connect(writer, PlatformNet_Loopback(), PlatformNet_LocalPort(listener));
        reader = PlatformNet_Accept(listener, nullptr, nullptr);
        PlatformNet_Close(listener);
    }
    ~Pair() {
        PlatformNet_Close(writer);
        PlatformNet_Close(reader);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
};

// Each header is three 32-bit words: the tag, the header's own size (12) and the payload size
// (1024).
std::vector<uint8_t> Stream() {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kPackets; ++i) {
        uint8_t header[12];
        Net_WriteU32(header, kNetPacketTag);
        Net_WriteU32(header + 4, 12);
        Net_WriteU32(header + 8, kPayload);
        bytes.insert(bytes.end(), header, header + 12);
        bytes.insert(bytes.end(), kPayload, static_cast<uint8_t>(i));
    }
    return bytes;
}

// A send may take only part of the bytes, so `at` advances by what was accepted. The callers read
// only after this returns, so the whole stream has to fit in what the two sockets buffer.
void WriteAll(NetHandle handle, const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        int n = PlatformNet_Send(handle, bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<size_t>(n);
        } else {
            PlatformNet_Wait(handle, false, true, 100);
        }
    }
}

void BM_FramedReceiveAndDelivery(benchmark::State& state) {
    Console_Options().headless = true;
    Pair pair;
    std::vector<uint8_t> bytes = Stream();
    qvSocket socket(eNetTcp);
    socket.m_handle = pair.reader;
    socket.AllocReceiveBlock(kNetSocketBlock);
    Net_SetEventWatcher([](int32_t) { ++g_delivered; });
    for (auto _ : state) {
        g_delivered = 0;
        WriteAll(pair.writer, bytes);
        // Waits for the count of events, not of calls: the loop makes no assumption about how many
        // packets one receive completes.
        while (g_delivered < kPackets) {
            PlatformNet_Wait(pair.reader, true, false, 100);
            socket.ReceiveTcp(nullptr);
        }
    }
    // The pair still owns this handle and closes it, so the socket lets go of it before either is
    // destroyed.
    socket.m_handle = kNetNoHandle;
    Net_SetEventWatcher(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FramedReceiveAndDelivery);

// Receives into a block of the same size as the framed benchmark's, but only counts bytes: no
// headers are parsed and no events raised.
void BM_PlainRecvBaseline(benchmark::State& state) {
    Pair pair;
    std::vector<uint8_t> bytes = Stream();
    std::vector<uint8_t> block(kNetSocketBlock);
    for (auto _ : state) {
        WriteAll(pair.writer, bytes);
        size_t got = 0;
        while (got < bytes.size()) {
            int n = PlatformNet_Receive(pair.reader, block.data(), block.size());
            if (n > 0) {
                got += static_cast<size_t>(n);
                benchmark::DoNotOptimize(block.data());
            } else {
                PlatformNet_Wait(pair.reader, true, false, 100);
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainRecvBaseline);

}  // namespace

BENCHMARK_MAIN();
