// Shared by the network tests: the builtins called by name as compiled code
// calls them, every networking event's map as the game would see it, the
// debug console's text, a clock the test moves, and a peer on the test's
// side made from bare platform sockets on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "data/buffer/buffer.h"
#include "data/buffer/buffer_table.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"
#include "online/net_rely.h"
#include "online/net_server.h"
#include "online/net_socket.h"
#include "online/network.h"
#include "platform/posix/clock.h"
#include "platform/posix/net.h"
#include "script/builtin_registry.h"
#include "script/runner_hooks.h"

namespace ntest {

// A script value owned by the test.
struct Value {
    // Each constructor gives v exactly one initialisation, which the destructor's release pairs
    // with.
    Value() { RValue_InitUndefined(&v); }
    Value(double d) { RValue_InitReal(&v, d); }               // NOLINT
    Value(const char* text) { RValue_InitString(&v, text); }  // NOLINT
    ~Value() { RValue_Release(&v); }
    // Declaring this copy suppresses a move constructor, so argument lists and growing vectors
    // copy each Value, and every copy releases its own v.
    Value(const Value& other) { RValue_CopyNew(&v, &other.v); }
    Value& operator=(const Value&) = delete;
    // A marker text comes back for a wrong kind or a null string, so a comparison in a test fails
    // readably instead of following a null pointer.
    std::string Text() const {
        return v.Kind() == VALUE_STRING && v.pRefString != nullptr && v.pRefString->m_pString != nullptr
                   ? v.pRefString->m_pString
                   : "<not a string>";
    }
    RValue v;
};

// What one event saw: its keys with numbers or texts, and the payload when
// "buffer" named a live buffer.
struct Event {
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
    std::string payload;
    // The odd default keeps a missing key apart from real results such as 0 or -1; find is used so
    // that asking does not insert the key.
    double Num(const char* key) const {
        auto it = numbers.find(key);
        return it == numbers.end() ? -12345.0 : it->second;
    }
};

inline std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // The unsigned type matters: a negative char would be widened with its sign and print as
    // ffffffff. The bytes 1 and 255 give "01ff".
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

inline std::string Unhex(const std::string& hex) {
    std::string out;
    // Comparing i + 1 avoids size() - 1 wrapping round on empty input. An odd last digit is
    // dropped, and std::stoi throws when a pair does not start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

class RecordingHost : public IScriptHost {
public:
    // A fatal report returns to the caller like any other; only the suffix tells a test that it
    // was fatal.
    void Runner_ReportError(const char* text, bool fatal) override {
        reports.push_back(std::string(text) + (fatal ? " (fatal)" : ""));
    }
    std::vector<std::string> reports;
};

// Everything the debug console writes while it lives.
class ConsoleCapture {
public:
    // The options are copied in the initialiser list, before the body changes them. mkstemp writes
    // the final name into the array, and its descriptor is closed since only the path is needed.
    ConsoleCapture() : saved_(Console_Options()) {
        char name[] = "/tmp/network_console_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = path_;
    }
    ~ConsoleCapture() {
        // Restoring comes first, so the options no longer name the file when it is removed.
        Console_Options() = saved_;
        std::remove(path_.c_str());
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    // The file is read afresh on each call, so the text grows as the console writes more.
    std::string Text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    ConsoleOptions saved_;
    std::string path_;
};

// The test's end of a connection or a datagram socket, on 127.0.0.1 only.
// Every wait is bounded (two seconds).
class Peer {
public:
    Peer() = default;
    ~Peer() { Close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Connect, Listen and BindUdp each overwrite handle_ without closing it, so use one of them
    // per Peer or call Close in between.
    bool Connect(uint16_t port) {
        handle_ = PlatformNet_Create(false);
        if (handle_ < 0) return false;
        PlatformNet_SetNoDelay(handle_, true);
        return PlatformNet_Connect(handle_, PlatformNet_Loopback(), port) == 0;
    }
    // A listening socket on a free loopback port.
    uint16_t Listen() {
        handle_ = PlatformNet_Create(false);
        PlatformNet_SetReuseAddress(handle_);
        // Port 0 lets the system choose a free port, which is then read back from the socket.
        PlatformNet_Bind(handle_, PlatformNet_Loopback(), 0);
        PlatformNet_Listen(handle_, 5);
        return PlatformNet_LocalPort(handle_);
    }
    uint16_t BindUdp() {
        handle_ = PlatformNet_Create(true);
        PlatformNet_Bind(handle_, PlatformNet_Loopback(), 0);
        return PlatformNet_LocalPort(handle_);
    }
    // The accepted connection becomes this peer's handle (the listener closes).
    bool Accept() {
        // On a timeout the listener stays open, so Accept can be called again.
        if (PlatformNet_Wait(handle_, true, false, 2000) != 1) return false;
        NetHandle client = PlatformNet_Accept(handle_, nullptr, nullptr);
        PlatformNet_Close(handle_);
        handle_ = client;
        return client >= 0;
    }
    // A stream socket may take only part of the bytes, so the loop resumes at the first unsent
    // one. When the socket stays unwritable for two seconds it returns without a sign, leaving the
    // rest unsent.
    void Send(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            int n = PlatformNet_Send(handle_, bytes.data() + at, bytes.size() - at);
            if (n <= 0) {
                if (PlatformNet_Wait(handle_, false, true, 2000) != 1) return;
                continue;
            }
            at += static_cast<size_t>(n);
        }
    }
    void SendTo(uint16_t port, const std::string& bytes) {
        PlatformNet_SendTo(handle_, bytes.data(), bytes.size(), PlatformNet_Loopback(), port);
    }
    // Exactly count bytes, or what came before the time ran out or the peer closed.
    std::string Read(size_t count) {
        std::string out;
        // The deadline uses the platform's clock, as the test's own clock stands still unless the
        // test moves it.
        int64_t deadline = Platform_MonotonicNanoseconds() + 2000000000LL;
        while (out.size() < count && Platform_MonotonicNanoseconds() < deadline) {
            char chunk[4096];
            // Asking for no more than is missing leaves later bytes in the socket for the next
            // Read. Read(5000) asks for 4096 first and, if they all come, for 904 next.
            size_t want = std::min(count - out.size(), sizeof chunk);
            int n = PlatformNet_Receive(handle_, chunk, want);
            if (n > 0) {
                out.append(chunk, static_cast<size_t>(n));
            } else if (n == 0) {
                break;
            } else {
                // Errors land here as well as an empty socket; the short wait lets the loop check
                // its deadline again.
                PlatformNet_Wait(handle_, true, false, 20);
            }
        }
        return out;
    }
    // One datagram, "" when none came in time; its sender's port.
    std::string ReadDatagram(uint16_t* from = nullptr, int32_t waitMs = 2000) {
        if (PlatformNet_Wait(handle_, true, false, waitMs) != 1) return "";
        // Larger than any UDP datagram over IPv4 (below 65536 bytes), so nothing is cut off. An
        // empty datagram also returns "", but unlike a timeout it sets the sender's port.
        char block[70000];
        uint16_t port = 0;
        int n = PlatformNet_ReceiveFrom(handle_, block, sizeof block, nullptr, &port);
        if (from != nullptr) *from = port;
        return n > 0 ? std::string(block, static_cast<size_t>(n)) : "";
    }
    // True when the other side has closed the connection (within the wait).
    bool ClosedByOther() {
        // Bytes that arrive before the close are read and thrown away, so Read whatever matters
        // first.
        int64_t deadline = Platform_MonotonicNanoseconds() + 2000000000LL;
        while (Platform_MonotonicNanoseconds() < deadline) {
            char c;
            int n = PlatformNet_Receive(handle_, &c, 1);
            if (n == 0) return true;
            // An error other than "nothing there yet", such as a reset, counts as closed too.
            if (n < 0 && PlatformNet_LastError() != kNetErrWouldBlock) return true;
            PlatformNet_Wait(handle_, true, false, 20);
        }
        return false;
    }
    void Close() {
        if (handle_ >= 0) PlatformNet_Close(handle_);
        // Clearing the handle makes a second Close, or the destructor after it, do nothing.
        handle_ = -1;
    }
    NetHandle handle() const { return handle_; }

private:
    NetHandle handle_ = -1;
};

// A free TCP or UDP port on this machine for a server of the game.
inline uint16_t FreePort(bool udp = false) {
    NetHandle h = PlatformNet_Create(udp);
    PlatformNet_Bind(h, PlatformNet_Loopback(), 0);
    uint16_t port = PlatformNet_LocalPort(h);
    // The socket has to be closed before the port is handed out, or the game's server could not
    // bind it.
    PlatformNet_Close(h);
    return port;
}

// Puts three 32-bit fields before the payload: the tag, the number 12 (the header's own size) and
// the payload's size. A payload of 5 bytes gives 17 in all.
inline std::string Frame(const std::string& payload) {
    uint8_t header[12];
    Net_WriteU32(header, kNetPacketTag);
    Net_WriteU32(header + 4, 12);
    Net_WriteU32(header + 8, static_cast<uint32_t>(payload.size()));
    return std::string(reinterpret_cast<char*>(header), 12) + payload;
}

// Packs the numbers as Net_WriteU32 lays them out, so a test can build headers with values Frame
// would not write; two words give 8 bytes.
inline std::string Words(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words) {
        uint8_t b[4];
        Net_WriteU32(b, w);
        out.append(reinterpret_cast<char*>(b), 4);
    }
    return out;
}

class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the watcher is installed, because the watcher's lambda captures nothing and
        // finds the fixture only through Current().
        Current() = this;
        Builtin_FreeAll();
        Net_RegisterFunctions();
        Rely_Reset();
        Net_Settings() = NetSettings{};
        ScriptHost_Install(&host_);
        // Every test starts from the same time; the clock lambda reads this static, so a test
        // moves time by changing it.
        s_now = 1000000;
        savedClock_ = Net_SetClock([] { return s_now; });
        savedWatcher_ = Net_SetEventWatcher([](int32_t map) { Current()->Record(map); });
    }

    void TearDown() override {
        // The network goes down while the watcher, clock and host are still in place, so an event
        // raised on the way still reaches Record.
        Net_DestroyAll();
        Net_SetEventWatcher(savedWatcher_);
        Net_SetClock(savedClock_);
        ScriptHost_Install(nullptr);
        Net_Settings() = NetSettings{};
        Builtin_FreeAll();
    }

    static NetworkFixture*& Current() {
        static NetworkFixture* current = nullptr;
        return current;
    }

    // Copies the map's entries into an Event, so tests can look at them after the callback has
    // returned. A map that is not found fails the test and records nothing. Keys must be strings.
    virtual void Record(int32_t map) {
        Event e;
        CDS_Map* m = DS_Maps.Get(map);
        ASSERT_NE(m, nullptr);
        for (CDS_MapNode* node = m->First(); node != nullptr; node = m->Next(node)) {
            std::string key = node->entry.key.pRefString->m_pString;
            const RValue& v = node->entry.value;
            if (v.Kind() == VALUE_STRING) {
                e.texts[key] = v.pRefString->m_pString;
            } else {
                e.numbers[key] = v.val;
            }
        }
        if (e.numbers.count("buffer") != 0) {
            IBuffer* b = Buffer_Get(static_cast<int64_t>(e.numbers["buffer"]));
            // Indexing inserts 0 when the event had no "size", which leaves the payload empty.
            int32_t size = static_cast<int32_t>(e.numbers["size"]);
            if (b != nullptr && size >= 0 && size <= b->Size())
                e.payload.assign(reinterpret_cast<char*>(b->Data()), static_cast<size_t>(size));
            // This key is added by the fixture and is not part of the event; -1 means the id named
            // no live buffer.
            e.numbers["buffer_size"] = b != nullptr ? b->Size() : -1;
        }
        // Stored before the handler runs, so the handler finds its event in events_. It is given
        // the local copy, since a handler that sets off further events can make the vector
        // reallocate.
        events_.push_back(e);
        if (onEvent_) onEvent_(e);
    }

    static int Index(const char* name) {
        for (int i = 0; i < Builtin_Count(); ++i)
            if (std::strcmp(Builtin_Entry(i)->name, name) == 0) return i;
        ADD_FAILURE() << "no builtin " << name;
        return -1;
    }

    // The arguments are taken by value and stay alive through the call. Their addresses are
    // collected once the vector is complete, so none of them moves afterwards.
    Value Call(const char* name, std::vector<Value> args) {
        Value result;
        std::vector<RValue*> pointers;
        for (Value& arg : args)
            pointers.push_back(&arg.v);
        Builtin_CallByIndex(nullptr, nullptr, result.v, static_cast<int>(args.size()), Index(name),
                            pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    // Reads the number field without checking the kind, so use it for builtins that return
    // numbers.
    double Real(const char* name, std::vector<Value> args) { return Call(name, std::move(args)).v.val; }

    // A buffer holding the bytes; deleted at the end of the test.
    double MakeBuffer(const std::string& bytes) {
        // The size is raised to at least 1, so empty input still makes a buffer, of one byte with
        // nothing copied in.
        int32_t id = Buffer_Create(static_cast<int32_t>(std::max<size_t>(bytes.size(), 1)), eBuffer_Fixed, 1);
        std::memcpy(Buffer_Get(id)->Data(), bytes.data(), bytes.size());
        buffers_.push_back(id);
        return id;
    }

    // Steps the network until the predicate holds or half a second passes of
    // real time (the test's clock does not move).
    template <typename Until>
    void StepUntil(Until until) {
        int64_t deadline = Platform_MonotonicNanoseconds() + 2000000000LL;
        // The condition is tested before the first step, so one that already holds steps nothing.
        // Running out of time is not reported; the test has to check the result itself.
        while (!until() && Platform_MonotonicNanoseconds() < deadline) {
            Net_Step();
            Platform_SleepMilliseconds(1);
        }
    }
    // Runs the full count whatever happens, which suits checks that nothing arrives; Steps(50)
    // sleeps about 100 ms in total.
    void Steps(int count) {
        for (int i = 0; i < count; ++i) {
            Net_Step();
            Platform_SleepMilliseconds(2);
        }
    }
    size_t CountType(int type) const {
        size_t n = 0;
        for (const Event& e : events_)
            n += e.Num("type") == type ? 1 : 0;
        return n;
    }

    static inline int64_t s_now = 0;
    RecordingHost host_;
    // As a member it captures from the fixture's construction to its destruction, so output from
    // SetUp and TearDown is included.
    ConsoleCapture console_;
    std::vector<Event> events_;
    // Empty until a test sets it; Record then calls it for each event, while the network code is
    // still inside its callback.
    std::function<void(const Event&)> onEvent_;
    std::vector<int32_t> buffers_;
    NetClock savedClock_ = nullptr;
    NetEventWatcher savedWatcher_ = nullptr;

public:
    // Runs after TearDown, so the buffers outlive the network objects that Net_DestroyAll takes
    // down.
    ~NetworkFixture() override {
        for (int32_t id : buffers_)
            Buffer_Delete(id);
    }
};

}  // namespace ntest
