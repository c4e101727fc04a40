// Round trips of debugger requests over a loopback connection: a status
// request and a request for 100 instances, each sent by a client socket,
// served by the link's poll (Debug_Tick) and read back whole. The baseline
// moves the same request and reply sizes through a bare loopback pair with
// one recv and one send on the serving side. Read as ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "debugger/debugger_link.h"
#include "online/net_socket.h"
#include "platform/posix/net.h"
#include "runner/instance.h"

namespace {

constexpr int32_t kInstanceId = 100001;

// Lays out four header words and then the body, all in the host's byte order. The third word is
// the size of the whole message in bytes, header included: the status request has two body words,
// so it says 16 + 8 = 24.
std::vector<uint8_t> Request(uint32_t command, const std::vector<uint32_t>& body) {
    std::vector<uint32_t> words = {0xBE11C0DEu, 44, static_cast<uint32_t>(16 + 4 * body.size()), command};
    words.insert(words.end(), body.begin(), body.end());
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

std::vector<uint8_t> StatusRequest() {
    return Request(1, {1, 0});
}

std::vector<uint8_t> InstancesRequest() {
    // The body is a count followed by that many ids, 101 words in all, which makes a request of 16
    // + 404 = 420 bytes. The same id is repeated, so a single registered instance answers for all
    // 100 entries.
    std::vector<uint32_t> body = {100};
    body.insert(body.end(), 100, kInstanceId);
    return Request(7, body);
}

// Reads exactly n bytes, running serve() whenever nothing is waiting.
template <typename Serve>
bool ReadAll(NetHandle handle, uint8_t* out, size_t n, Serve serve) {
    size_t got = 0;
    // The cap turns a peer that never answers into a failure instead of a hang. Passes that read
    // data count towards it as well as those that call serve().
    for (int spins = 0; got < n && spins < 1000000; ++spins) {
        int r = PlatformNet_Receive(handle, out + got, n - got);
        if (r > 0) {
            got += static_cast<size_t>(r);
            continue;
        }
        // Zero means that the other side closed the connection, so no more bytes can come. A
        // negative result is taken as nothing waiting yet, and serve() gets a turn to produce
        // some.
        if (r == 0) return false;
        serve();
    }
    return got == n;
}

struct Link {
    NetHandle client = kNetNoHandle;
    CInstance* instance = nullptr;
    bool ok = false;

    // Client and server share this thread, so every wait for the server has to go through ReadAll,
    // which runs Debug_Tick between reads. The steps follow the handshake: read the greeting, send
    // the answer, read the acknowledgement. An early return leaves ok false, and the users of the
    // link check it before sending requests.
    Link() {
        Console_Options().headless = true;
        Debugger_Install();
        if (!Debugger_Start(0, false)) return;
        client = PlatformNet_Create(false);
        PlatformNet_Connect(client, PlatformNet_Loopback(), static_cast<uint16_t>(Debugger_Port()));
        // Switched after the connect, which may therefore block, but before the first read: a
        // blocking receive would stop the thread that has to run Debug_Tick.
        PlatformNet_SetNonBlocking(client, true);
        PlatformNet_SetNoDelay(client, true);
        uint8_t greeting[kNetGreetingSize];
        if (!ReadAll(client, greeting, sizeof greeting, Debug_Tick)) return;
        uint8_t answer[kNetAnswerSize];
        qvSocket::BuildAnswer(answer);
        PlatformNet_Send(client, answer, sizeof answer);
        uint8_t ack[kNetAckSize];
        if (!ReadAll(client, ack, sizeof ack, Debug_Tick)) return;
        // Registered under the id that InstancesRequest repeats, so that the lookups have
        // something to find.
        instance = new CInstance(16.0f, 16.0f, kInstanceId, 0, false);
        InstanceHash_Insert(kInstanceId, instance);
        ok = true;
    }
    ~Link() {
        PlatformNet_Close(client);
        Debugger_Stop();
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Sends one request and reads the reply in two parts, because its size is known once the
    // 12-byte head is in. The length at offset 4 counts the head too: a length of 40 leaves 28
    // bytes to read. The reply vector receives what follows the head, without the head itself.
    bool RoundTrip(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply) {
        PlatformNet_Send(client, request.data(), request.size());
        uint8_t head[12];
        if (!ReadAll(client, head, sizeof head, Debug_Tick)) return false;
        uint32_t length = 0;
        std::memcpy(&length, head + 4, 4);
        reply->resize(length - 12);
        return ReadAll(client, reply->data(), reply->size(), Debug_Tick);
    }
};

Link& TheLink() {
    // Built on first use and never deleted, so the handshake runs once and the benchmarks share
    // one connection. Google Benchmark may call a benchmark function several times while it
    // settles on an iteration count, and those calls reuse the link too.
    static auto* link = new Link();
    return *link;
}

void RunLink(benchmark::State& state, const std::vector<uint8_t>& request) {
    Link& link = TheLink();
    if (!link.ok) {
        state.SkipWithError("the debugger link could not be set up");
        return;
    }
    // Kept outside the loop so that its storage is reused after the first reply.
    std::vector<uint8_t> reply;
    for (auto _ : state) {
        if (!link.RoundTrip(request, &reply)) {
            state.SkipWithError("a round trip failed");
            return;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    // Adds back the 12 bytes of the head, which RoundTrip leaves out of the vector.
    state.counters["reply_bytes"] = static_cast<double>(reply.size() + 12);
}

void BM_DebuggerStatus(benchmark::State& state) {
    RunLink(state, StatusRequest());
}
BENCHMARK(BM_DebuggerStatus);

void BM_DebuggerInstances100(benchmark::State& state) {
    RunLink(state, InstancesRequest());
}
BENCHMARK(BM_DebuggerInstances100);

// The baseline: the same sizes through a bare loopback pair.
void RunEcho(benchmark::State& state, size_t requestSize, size_t replySize) {
    NetHandle listener = PlatformNet_Create(false);
    PlatformNet_Bind(listener, PlatformNet_Loopback(), 0);
    PlatformNet_Listen(listener, 1);
    NetHandle client = PlatformNet_Create(false);
    // Connecting before the accept works on one thread because the listening socket's backlog
    // completes the connection.
    PlatformNet_Connect(client, PlatformNet_Loopback(), PlatformNet_LocalPort(listener));
    NetHandle server = PlatformNet_Accept(listener, nullptr, nullptr);
    PlatformNet_SetNonBlocking(client, true);
    PlatformNet_SetNonBlocking(server, true);
    PlatformNet_SetNoDelay(client, true);
    PlatformNet_SetNoDelay(server, true);
    std::vector<uint8_t> request(requestSize, 1);
    std::vector<uint8_t> reply(replySize, 2);
    std::vector<uint8_t> in(requestSize);
    std::vector<uint8_t> out(replySize);
    // Bytes of the current request received so far. A request may arrive in pieces, so the reply
    // goes out when the count reaches the full size, and the count then starts again from zero.
    // The request size must not be zero, or each call would send a reply.
    size_t pending = 0;
    auto serve = [&]() {
        int r = PlatformNet_Receive(server, in.data() + pending, in.size() - pending);
        if (r > 0) pending += static_cast<size_t>(r);
        if (pending == in.size()) {
            pending = 0;
            PlatformNet_Send(server, reply.data(), reply.size());
        }
    };
    for (auto _ : state) {
        PlatformNet_Send(client, request.data(), request.size());
        if (!ReadAll(client, out.data(), out.size(), serve)) {
            state.SkipWithError("the echo failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    PlatformNet_Close(client);
    PlatformNet_Close(server);
    PlatformNet_Close(listener);
}

void BM_EchoStatusSizes(benchmark::State& state) {
    std::vector<uint8_t> reply;
    Link& link = TheLink();
    // One real round trip, outside the timed loop, supplies the reply size, so the baseline
    // follows the link's actual format instead of a fixed number.
    if (!link.ok || !link.RoundTrip(StatusRequest(), &reply)) {
        state.SkipWithError("no reply size");
        return;
    }
    RunEcho(state, StatusRequest().size(), reply.size() + 12);
}
BENCHMARK(BM_EchoStatusSizes);

void BM_EchoInstances100Sizes(benchmark::State& state) {
    std::vector<uint8_t> reply;
    Link& link = TheLink();
    if (!link.ok || !link.RoundTrip(InstancesRequest(), &reply)) {
        state.SkipWithError("no reply size");
        return;
    }
    RunEcho(state, InstancesRequest().size(), reply.size() + 12);
}
BENCHMARK(BM_EchoInstances100Sizes);

}  // namespace

BENCHMARK_MAIN();
