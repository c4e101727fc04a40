// The sockets, the servers and the network builtins against a peer made of
// bare sockets on 127.0.0.1: bytes on the wire written out by hand from the
// protocol document, the framing of a stream cut in every way, the
// handshake from both sides, and the events the game sees.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "data/ds/ds_index.h"
#include "network_test_util.h"
#include "runner/async_request.h"

namespace {

using ntest::Event;
using ntest::Frame;
using ntest::Hex;
using ntest::NetworkFixture;
using ntest::Peer;
using ntest::Unhex;
using ntest::Value;
using ntest::Words;

// Gives the tests two ways to put bare sockets opposite the game. In ConnectRaw the game is the
// connecting side and the peer listens; in Handshake the peer has already connected to a framed
// server and plays the client's part. Game and peer share one thread, so a test has to step the
// game before it can expect bytes or events from it.
class NetworkTest : public NetworkFixture {
protected:
    // A plain game socket connected raw to the test's listener: the test's end.
    double ConnectRaw(Peer& peer) {
        // The listener must exist before the game connects. The connect here is a blocking one and
        // completes against the listener's queue, so the peer can accept afterwards on the same
        // thread without either side waiting for the other.
        uint16_t port = peer.Listen();
        double socket = Real("network_create_socket", {Value(0.0)});
        EXPECT_EQ(Real("network_connect_raw", {Value(socket), Value("127.0.0.1"), Value(static_cast<double>(port))}),
                  0.0);
        EXPECT_TRUE(peer.Accept());
        return socket;
    }

    // The test's side of the handshake with a framed server of the game.
    void Handshake(Peer& peer) {
        // The server greets first, with 17 characters and a closing NUL, 18 bytes in all. The
        // expected string is built with its length given, because a plain C string would lose the
        // NUL. Waiting on the pending count leaves the bytes unread until the whole greeting is
        // there.
        StepUntil([&] { return PlatformNet_Pending(peer.handle()) >= 18; });
        EXPECT_EQ(peer.Read(18), std::string("TL:Vireon-Connect\0", 18));
        // The third word is the size of the message itself: four words of 4 bytes are 16.
        // AWrongOrMissingAnswerRaisesNothing sends 12 there and is turned away.
        peer.Send(Words({kNetProof1, kNetProof2, 16, 0}));
        // The acknowledgement has three words, hence 12 in its last one. Reading it off here
        // leaves the stream at the first byte of framed data, and callers count on the connect
        // event having been raised by the time this returns.
        StepUntil([&] { return PlatformNet_Pending(peer.handle()) >= 12; });
        EXPECT_EQ(Hex(peer.Read(12)), Hex(Words({kNetProof3, kNetProof4, 12})));
    }
};

TEST_F(NetworkTest, RegistersSixteenNamesInOrder) {
    const char* names[] = {
        "network_create_socket",  "network_create_socket_ext", "network_create_server", "network_create_server_raw",
        "network_connect",        "network_connect_raw",       "network_send_packet",   "network_send_raw",
        "network_send_broadcast", "network_send_udp",          "network_send_udp_raw",  "network_resolve",
        "network_receive_packet", "network_destroy",           "network_set_timeout",   "network_set_config"};
    // Runs parallel to the names, so an entry moved in one array has to move in the other. The two
    // 5s at indexes 9 and 10 belong to the UDP sends, which take socket, address, port, buffer and
    // size.
    int counts[] = {1, 2, 3, 3, 3, 3, 3, 3, 3, 5, 5, 1, 3, 1, 3, 2};
    // Stops the test on a wrong count, since the loop below asks for entries 0 to 15.
    ASSERT_EQ(Builtin_Count(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_STREQ(Builtin_Entry(i)->name, names[i]);
        EXPECT_EQ(Builtin_Entry(i)->argCount, counts[i]) << names[i];
    }
}

TEST_F(NetworkTest, SlotsAreReusedLowestFirst) {
    EXPECT_EQ(Real("network_create_socket", {Value(1.0)}), 0.0);
    EXPECT_EQ(Real("network_create_socket", {Value(1.0)}), 1.0);
    // The result is -1 even though the slot is freed, so it cannot be read as a failure. Slot 1 is
    // still in use at this point, and the next create takes 0 rather than 2.
    EXPECT_EQ(Real("network_destroy", {Value(0.0)}), -1.0);
    EXPECT_EQ(Real("network_create_socket", {Value(1.0)}), 0.0);
}

TEST_F(NetworkTest, MisuseIsReportedWithTheDefaultResult) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* report;
    };
    double buffer = MakeBuffer("x");
    std::vector<Case> cases;
    // 1015 is the first count refused: ThousandFourteenClientsAndNoMore opens a server with 1014.
    // The case after the next one covers the other end, where 0 is refused and 1 is the smallest
    // count the message allows.
    cases.push_back({"network_create_server",
                     {Value(0.0), Value(5000.0), Value(1015.0)},
                     "Maximum number of clients for server must be less than 1014 on this platform"});
    cases.push_back({"network_create_server",
                     {Value(0.0), Value(5000.0), Value(0.0)},
                     "Maximum number of clients for server cannot be less than 1"});
    cases.push_back({"network_set_config", {Value(9.0), Value(1.0)}, "network_set_config : unknown parameter"});
    cases.push_back({"network_create_socket", {}, "Illegal argument count"});
    cases.push_back({"network_create_socket", {Value("tcp")}, "Illegal argument type"});
    // A negative id is reported, unlike the ids 1024 and 7 at the end of this test, which give the
    // default silently.
    cases.push_back({"network_connect", {Value(-1.0), Value("127.0.0.1"), Value(1.0)}, "Illegal socket index"});
    // No socket has been made yet, so slot 0 is free here and in the broadcast case below. The
    // reports still appear, which shows that bad argument types and buffer ids are noticed before
    // a free slot can end the call silently.
    cases.push_back({"network_connect", {Value(0.0), Value(1.0), Value(1.0)}, "Illegal argument type"});
    cases.push_back(
        {"network_send_broadcast", {Value(0.0), Value(1.0), Value(99999.0), Value(1.0)}, "Illegal Buffer ID"});
    for (Case& c : cases) {
        // Emptied for each case so that the size check proves exactly one report for this call,
        // not one left over from an earlier case.
        host_.reports.clear();
        Value result = Call(c.name, c.args);
        EXPECT_EQ(result.v.val, -1.0) << c.name;
        ASSERT_EQ(host_.reports.size(), 1u) << c.name;
        EXPECT_EQ(host_.reports[0], c.report);
    }
    host_.reports.clear();
    // The default result depends on the builtin: 0 here, where the cases in the table give -1.
    EXPECT_EQ(Real("network_receive_packet", {Value(0.0), Value(99999.0), Value(1.0)}), 0.0);
    EXPECT_EQ(host_.reports, std::vector<std::string>{"Illegal Buffer ID"});
    host_.reports.clear();
    // Bluetooth is reported and then made like any other socket.
    EXPECT_EQ(Real("network_create_socket", {Value(2.0)}), 0.0);
    EXPECT_EQ(host_.reports, std::vector<std::string>{"Error: Bluetooth not yet implemented"});
    // Ids outside the table or naming a free slot give the default without a report.
    host_.reports.clear();
    EXPECT_EQ(Real("network_send_raw", {Value(1024.0), Value(buffer), Value(1.0)}), -1.0);
    EXPECT_EQ(Real("network_send_raw", {Value(7.0), Value(buffer), Value(1.0)}), -1.0);
    EXPECT_TRUE(host_.reports.empty());
}

TEST_F(NetworkTest, ResolvesLocalhostAndDottedText) {
    EXPECT_EQ(Call("network_resolve", {Value("localhost")}).Text(), "127.0.0.1");
    EXPECT_EQ(Call("network_resolve", {Value("10.1.2.3")}).Text(), "10.1.2.3");
    EXPECT_EQ(Call("network_resolve", {Value("no such host.invalid")}).Text(), "");
}

TEST_F(NetworkTest, AFramedPacketHasItsHeaderOnTheWire) {
    Peer peer;
    double socket = ConnectRaw(peer);
    double buffer = MakeBuffer("abc");
    // The result counts the bytes put on the wire, header included: 12 + 3 = 15. The raw send
    // further down adds no header and returns 3.
    EXPECT_EQ(Real("network_send_packet", {Value(socket), Value(buffer), Value(3.0)}), 15.0);
    // Three little-endian words and the payload: de c0 ad de is the tag 0xdeadc0de, 0c 00 00 00
    // the header's length of 12, 03 00 00 00 the payload's length, and 61 62 63 is "abc".
    EXPECT_EQ(Hex(peer.Read(15)), "dec0adde0c00000003000000616263");
    // A size beyond the buffer sends the buffer; a negative one nothing.
    EXPECT_EQ(Real("network_send_raw", {Value(socket), Value(buffer), Value(50.0)}), 3.0);
    EXPECT_EQ(peer.Read(3), "abc");
    EXPECT_EQ(Real("network_send_raw", {Value(socket), Value(buffer), Value(-1.0)}), -1.0);
}

// Each case: the chunks the peer writes, one step after each; the payloads
// the game must see, in order, on a framed connection (a client of the
// game's framed server) and on a raw one (network_connect_raw). Only the
// framed one waits for the rest of a header that arrives cut.
struct StreamCase {
    const char* what;
    std::vector<std::string> chunks;
    // In both lists no entries means that no event may come at all, while one empty string means
    // one event with an empty payload.
    std::vector<std::string> framed;
    std::vector<std::string> raw;
};

TEST_F(NetworkTest, AStreamIsCutIntoPacketsHoweverItArrives) {
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += static_cast<char>('A' + i % 26);
    // 12 header bytes and 100 payload bytes make 112. The cases cut this at fixed offsets, so the
    // pieces change if the payload's length does; substr(62), for instance, is the last 50 bytes.
    std::string framed = Frame(hundred);
    // A raw connection recognises a header that arrives whole in one read, and then gathers the
    // payload over later reads, so the first case gives the same result on both. Cut the header 5
    // + 7 and the raw side hands out 5 bytes, 7 bytes and then the 100 payload bytes as plain
    // data. In the byte by byte case the pieces are 1, 1, 9 and 101 bytes long. The framed side
    // holds back a lone 0xde, but passes "rawdata" on because it cannot begin a header.
    std::vector<StreamCase> cases = {
        {"100 bytes in pieces of 12, 50, 50",
         {framed.substr(0, 12), framed.substr(12, 50), framed.substr(62)},
         {hundred},
         {hundred}},
        {"two packets in one read", {Frame("first") + Frame("second")}, {"first", "second"}, {"first", "second"}},
        {"7 raw bytes", {"rawdata"}, {"rawdata"}, {"rawdata"}},
        {"a header split 5 + 7",
         {framed.substr(0, 5), framed.substr(5, 7), framed.substr(12)},
         {hundred},
         {framed.substr(0, 5), framed.substr(5, 7), hundred}},
        {"a header split byte by byte",
         {framed.substr(0, 1), framed.substr(1, 1), framed.substr(2, 9), framed.substr(11)},
         {hundred},
         {framed.substr(0, 1), framed.substr(1, 1), framed.substr(2, 9), framed.substr(11)}},
        {"one byte that could start a header", {"\xde"}, {}, {"\xde"}},
        {"six bytes that could start a header", {Unhex("dec0adde0c00")}, {}, {Unhex("dec0adde0c00")}},
        {"an empty payload", {Frame("")}, {""}, {""}},
        {"raw bytes and a packet in later reads", {"xyz", Frame("p")}, {"xyz", "p"}, {"xyz", "p"}},
    };
    for (bool raw : {false, true}) {
        for (const StreamCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (raw ? " (raw)" : " (framed)"));
            Peer peer;
            double socket = -1;
            double server = -1;
            if (raw) {
                socket = ConnectRaw(peer);
            } else {
                // A framed case gets its own server and full handshake, because the socket under
                // test is the one the server made for the peer. Its slot number is known only from
                // the connect event.
                uint16_t port = ntest::FreePort();
                server = Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
                ASSERT_TRUE(peer.Connect(port));
                Handshake(peer);
                ASSERT_EQ(events_.size(), 1u);
                socket = events_[0].Num("socket");
            }
            // Drops the connect event of the framed setup, so that the counts below concern
            // payloads alone.
            events_.clear();
            const std::vector<std::string>& payloads = raw ? c.raw : c.framed;
            // The pause and the step after each chunk make the game read it by itself. Sent back
            // to back, TCP could join the chunks into one read and the cut being tested would
            // disappear.
            for (const std::string& chunk : c.chunks) {
                peer.Send(chunk);
                Platform_SleepMilliseconds(5);
                Net_Step();
            }
            // With no payloads expected the condition holds at once, so the three further steps do
            // the checking there. In the other cases they would bring out a surplus event.
            StepUntil([&] { return events_.size() >= payloads.size(); });
            Steps(3);
            ASSERT_EQ(events_.size(), payloads.size());
            for (size_t i = 0; i < payloads.size(); ++i) {
                EXPECT_EQ(events_[i].Num("type"), 3.0);
                EXPECT_EQ(events_[i].Num("id"), socket);
                EXPECT_EQ(events_[i].Num("size"), static_cast<double>(payloads[i].size()));
                EXPECT_EQ(Hex(events_[i].payload), Hex(payloads[i]));
                EXPECT_EQ(events_[i].texts.at("ip"), "127.0.0.1");
            }
            Real("network_destroy", {Value(socket)});
            // The server stays at -1 in the raw runs, which have none to destroy. Removing both
            // sockets lets the next case start with its slots free.
            if (server >= 0) Real("network_destroy", {Value(server)});
            events_.clear();
        }
    }
}

// A peer that sends faster than the game reads: each step takes at most its
// bound of packets, and every packet still arrives once, in order.
TEST_F(NetworkTest, AFloodIsTakenABoundedPartEachStepWithNothingLost) {
    // A packet is a 12-byte header, a 4-byte number and 16 filler bytes, 32 bytes in all, so the
    // flood is 64,000 bytes. The number in front is what lets the final loop prove order and
    // completeness.
    constexpr int kPackets = 2000;
    std::string flood;
    for (int i = 0; i < kPackets; ++i)
        flood += Frame(Words({static_cast<uint32_t>(i)}) + std::string(16, 'f'));
    for (bool serverClient : {false, true}) {
        SCOPED_TRACE(serverClient ? "a server's client" : "a plain socket");
        events_.clear();
        Peer peer;
        double server = -1;
        // Both kinds of connection are tried, since a plain socket and a server's client both have
        // to respect the limit. The connect event of the server run is cleared before counting.
        if (serverClient) {
            uint16_t port = ntest::FreePort();
            server = Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
            ASSERT_TRUE(peer.Connect(port));
            Handshake(peer);
            events_.clear();
        } else {
            uint16_t port = peer.Listen();
            double socket = Real("network_create_socket", {Value(0.0)});
            ASSERT_EQ(
                Real("network_connect_raw", {Value(socket), Value("127.0.0.1"), Value(static_cast<double>(port))}),
                0.0);
            ASSERT_TRUE(peer.Accept());
        }
        // Sent on the test's own thread before the game steps, so the system's socket buffers have
        // to hold the whole flood. A much larger one could stall here with nobody reading.
        peer.Send(flood);
        // All of it is waiting before the game looks.
        Platform_SleepMilliseconds(20);
        Net_Step();
        // Equality matters in both directions: more would break the bound, and fewer would mean
        // the step stopped early although 2000 packets were waiting.
        EXPECT_EQ(events_.size(), static_cast<size_t>(kNetReceivePacketsPerStep));
        StepUntil([&] { return events_.size() >= static_cast<size_t>(kPackets); });
        ASSERT_EQ(events_.size(), static_cast<size_t>(kPackets));
        // Asserts instead of expectations, so the first wrong packet ends the test and its index
        // is shown; one lost packet would otherwise make all later numbers mismatch too.
        for (int i = 0; i < kPackets; ++i) {
            ASSERT_EQ(events_[static_cast<size_t>(i)].payload.size(), 20u) << i;
            ASSERT_EQ(Net_ReadU32(reinterpret_cast<const uint8_t*>(events_[static_cast<size_t>(i)].payload.data())),
                      static_cast<uint32_t>(i));
        }
        if (server >= 0) Real("network_destroy", {Value(server)});
    }
}

// Datagrams too: a step takes its bound of them, the rest come in later steps.
TEST_F(NetworkTest, ADatagramFloodIsTakenABoundedPartEachStep) {
    constexpr int kDatagrams = 600;
    for (bool server : {false, true}) {
        SCOPED_TRACE(server ? "a UDP server" : "a UDP socket");
        events_.clear();
        uint16_t port = ntest::FreePort(true);
        // Both calls bind the given UDP port, one as a server and one as a plain socket, so the
        // rest of the loop can treat the id alike.
        double id = server ? Real("network_create_server", {Value(1.0), Value(static_cast<double>(port)), Value(4.0)})
                           : Real("network_create_socket_ext", {Value(1.0), Value(static_cast<double>(port))});
        ASSERT_GE(id, 0.0);
        // Room in the system's queue for more datagrams than one step takes.
        int room = 1 << 20;
        // This has to happen before the first datagram is sent. UDP discards what does not fit in
        // the receive queue, and one discarded datagram would leave the count short of 600 for
        // good.
        setsockopt(Net_SendingSocket(static_cast<int32_t>(id))->m_handle, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        Peer peer;
        peer.BindUdp();
        for (int i = 0; i < kDatagrams; ++i)
            peer.SendTo(port, Words({static_cast<uint32_t>(i)}));
        Platform_SleepMilliseconds(20);
        Net_Step();
        EXPECT_EQ(events_.size(), static_cast<size_t>(kNetReceivePacketsPerStep));
        StepUntil([&] { return events_.size() >= static_cast<size_t>(kDatagrams); });
        ASSERT_EQ(events_.size(), static_cast<size_t>(kDatagrams));
        // UDP itself promises no order. The check leans on one sender and the loopback, where
        // datagrams queue up in the order they were sent.
        for (int i = 0; i < kDatagrams; ++i)
            ASSERT_EQ(events_[static_cast<size_t>(i)].payload, Words({static_cast<uint32_t>(i)})) << i;
        Real("network_destroy", {Value(id)});
    }
}

// A packet larger than one step's read bound comes over several steps, whole.
TEST_F(NetworkTest, APacketLargerThanAStepsReadComesWhole) {
    Peer peer;
    double socket = ConnectRaw(peer);
    std::string payload(10 * 1024 * 1024, '\0');
    // The i / 4096 term shifts the pattern from one 4 KiB block to the next: byte 0 is 0, while
    // byte 4096 is 28672 + 1, which is 1 after truncation. With i * 7 alone the bytes would repeat
    // every 256, and a lost or doubled block could go unnoticed.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7 + i / 4096);
    // 10 MiB is more than the socket buffers can be expected to take, so the peer writes from its
    // own thread. On the test's thread the send could wait for a reader that is only run further
    // down.
    std::thread writer([&] { peer.Send(Frame(payload)); });
    int steps = 0;
    // Measured on the real clock, ten seconds in nanoseconds, because s_now moves under the test's
    // control and could not end a stuck loop.
    int64_t deadline = Platform_MonotonicNanoseconds() + 10000000000LL;
    while (events_.empty() && Platform_MonotonicNanoseconds() < deadline) {
        Net_Step();
        ++steps;
        Platform_SleepMilliseconds(1);
    }
    // Joined before the first assert: a failing assert returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    writer.join();
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].Num("size"), static_cast<double>(payload.size()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 10 MiB.
    EXPECT_TRUE(events_[0].payload == payload);
    // At most 8 MiB are read in a step: two steps at least.
    EXPECT_GE(steps, 2);
    Real("network_destroy", {Value(socket)});
}

// A peer that stops reading: every send returns at once, either whole or
// refused whole once the send queue is full, and when the peer reads again
// the stream holds exactly the accepted packets, each whole, in order.
TEST_F(NetworkTest, SendsToAPeerThatDoesNotReadGoWholeOrNotAtAll) {
    Peer peer;
    double socket = ConnectRaw(peer);
    // 100 calls of 262,156 bytes, header included, come to about 25 MiB. Together they must exceed
    // the game's send queue plus the system's buffers on both ends, or no send would be refused
    // and the test would prove nothing.
    constexpr int kPayload = 256 * 1024;
    constexpr int kCalls = 100;
    std::vector<int> accepted;
    int refused = 0;
    for (int i = 0; i < kCalls; ++i) {
        // Each packet is filled with its own index, which the check at the end uses to tell which
        // packet a stretch of the stream belongs to. Indexes stay below 100 and so fit in a char.
        double buffer = MakeBuffer(std::string(kPayload, static_cast<char>(i)));
        double sent = Real("network_send_packet", {Value(socket), Value(buffer), Value(static_cast<double>(kPayload))});
        // The only two results allowed are the full 262,156 and -1. A partial count would mean
        // that the stream holds a cut packet, after which the reader could not find the next
        // header.
        if (sent == kPayload + 12) {
            accepted.push_back(i);
        } else {
            EXPECT_EQ(sent, -1.0) << i;
            ++refused;
        }
        Net_Step();
    }
    EXPECT_GT(refused, 0);
    EXPECT_LE(Net_Slot(static_cast<int32_t>(socket))->socket->QueuedBytes(), kNetSendQueueLimit);
    // The peer reads again while the game steps.
    std::string stream;
    // Refused packets must leave no bytes behind, so the stream's length follows from the accepted
    // ones alone.
    size_t want = accepted.size() * static_cast<size_t>(kPayload + 12);
    int64_t deadline = Platform_MonotonicNanoseconds() + 20000000000LL;
    // The step moves queued bytes into the system's buffers and the receive makes room there
    // again. Neither side could finish without the other, so both run in the same loop. When
    // nothing is ready the peer waits briefly instead of spinning.
    while (stream.size() < want && Platform_MonotonicNanoseconds() < deadline) {
        Net_Step();
        char chunk[65536];
        int n = PlatformNet_Receive(peer.handle(), chunk, sizeof chunk);
        if (n > 0) {
            stream.append(chunk, static_cast<size_t>(n));
        } else {
            PlatformNet_Wait(peer.handle(), true, false, 5);
        }
    }
    ASSERT_EQ(stream.size(), want);
    for (size_t k = 0; k < accepted.size(); ++k) {
        // All packets have the same size, so packet k starts at k * 262,156. The tag check would
        // fail on the first packet that was cut or misplaced.
        std::string frame = stream.substr(k * static_cast<size_t>(kPayload + 12), static_cast<size_t>(kPayload + 12));
        ASSERT_EQ(Hex(frame.substr(0, 12)), Hex(Words({kNetPacketTag, 12, kPayload}))) << k;
        // Searches from offset 12, just behind the header, for a byte other than the packet's
        // fill; npos means that the payload is intact to its end.
        ASSERT_EQ(frame.find_first_not_of(static_cast<char>(accepted[k]), 12), std::string::npos) << k;
    }
    EXPECT_EQ(Net_Slot(static_cast<int32_t>(socket))->socket->QueuedBytes(), 0);
}

// What a socket still held when the game destroyed it reaches the peer.
TEST_F(NetworkTest, ADestroyedSocketStillSendsWhatItHeld) {
    Peer peer;
    double socket = ConnectRaw(peer);
    std::string payload(8 * 1024 * 1024, 'z');
    double buffer = MakeBuffer(payload);
    // The full size comes back at once although the peer has read nothing: what the system does
    // not take stays in the socket's own queue. That remainder is what the destroy below must not
    // lose.
    ASSERT_EQ(Real("network_send_packet", {Value(socket), Value(buffer), Value(static_cast<double>(payload.size()))}),
              static_cast<double>(payload.size() + 12));
    Real("network_destroy", {Value(socket)});
    // The slot is given up, but the connection is kept in a separate set until its queue is sent.
    EXPECT_EQ(Net_LingeringCount(), 1);
    std::string stream;
    bool closed = false;
    int64_t deadline = Platform_MonotonicNanoseconds() + 20000000000LL;
    while (!closed && Platform_MonotonicNanoseconds() < deadline) {
        // Ordinary steps go on emptying the lingering connection; without them the peer would see
        // neither the rest of the data nor the close.
        Net_Step();
        char chunk[65536];
        int n = PlatformNet_Receive(peer.handle(), chunk, sizeof chunk);
        if (n > 0) {
            // Zero bytes mean that the other side has closed, a negative result that nothing is
            // there yet. Only the first ends the loop, so the close must come after the last byte
            // for the comparison below to hold.
            stream.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            closed = true;
        } else {
            PlatformNet_Wait(peer.handle(), true, false, 5);
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(stream == Frame(payload));
    EXPECT_EQ(Net_LingeringCount(), 0);
}

// Clients that all connect at once are all taken: none is left connected on
// its side and never accepted.
TEST_F(NetworkTest, ABurstOfClientsIsAllGreeted) {
    constexpr int kClients = 30;
    uint16_t port = ntest::FreePort();
    Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(40.0)});
    std::vector<std::unique_ptr<Peer>> peers;
    // No step runs between these connects, so all 30 are waiting in the listener's queue when the
    // game first looks. The server's limit of 40 is higher, which keeps refusals out of the
    // picture.
    for (int i = 0; i < kClients; ++i) {
        peers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(peers.back()->Connect(port)) << i;
    }
    // Counts the peers whose whole 18-byte greeting has arrived, without reading it. Handshake
    // still finds the greeting in place later.
    auto greeted = [&] {
        int n = 0;
        for (auto& p : peers)
            n += PlatformNet_Pending(p->handle()) >= 18 ? 1 : 0;
        return n;
    };
    StepUntil([&] { return greeted() == kClients; });
    ASSERT_EQ(greeted(), kClients);
    for (auto& p : peers)
        Handshake(*p);
    EXPECT_EQ(CountType(1), static_cast<size_t>(kClients));
}

TEST_F(NetworkTest, AnEmptyPayloadComesInAOneByteBuffer) {
    Peer peer;
    ConnectRaw(peer);
    peer.Send(Frame(""));
    StepUntil([&] { return !events_.empty(); });
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].Num("size"), 0.0);
    // The payload's length is in "size"; the buffer's own size is 1 here and must not be taken for
    // it.
    EXPECT_EQ(events_[0].Num("buffer_size"), 1.0);
}

TEST_F(NetworkTest, AHeaderOverTheLimitDropsTheConnection) {
    struct Case {
        const char* what;
        std::string header;
    };
    // Both headers miss their limit by one: 16 MiB + 1 above the largest payload, and 11 below the
    // smallest debugger size. Payloads under the limit are accepted, as the 10 MiB packet above
    // shows.
    std::vector<Case> cases = {
        {"framing over 16 MiB", Words({kNetPacketTag, 12, 16 * 1024 * 1024 + 1})},
        {"debugger size below 12", Words({kNetDebugTag, 44, 11})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events_.clear();
        Peer peer;
        double socket = ConnectRaw(peer);
        peer.Send(c.header + "more");
        // The connection is dropped, but the slot stays in use with no handle until the game
        // destroys it. A plain socket raises no event for this, unlike a server's client in the
        // next test.
        StepUntil([&] { return Net_Slot(static_cast<int32_t>(socket))->socket->m_handle == kNetNoHandle; });
        EXPECT_TRUE(peer.ClosedByOther());
        EXPECT_TRUE(events_.empty());
        Real("network_destroy", {Value(socket)});
    }
}

TEST_F(NetworkTest, AServersClientOverTheLimitIsDisconnected) {
    uint16_t port = ntest::FreePort();
    double server = Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    Handshake(peer);
    // The header alone is enough: the size it declares is judged before any payload arrives. For a
    // server's client the drop also raises a disconnect event, type 2, and lowers the server's
    // count.
    peer.Send(Words({kNetPacketTag, 12, 0x7fffffff}));
    StepUntil([&] { return events_.size() >= 2; });
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].Num("type"), 2.0);
    EXPECT_EQ(events_[1].Num("socket"), events_[0].Num("socket"));
    EXPECT_EQ(Net_Slot(static_cast<int32_t>(server))->server->m_clientCount, 0);
    EXPECT_TRUE(peer.ClosedByOther());
}

TEST_F(NetworkTest, APeerThatClosesClosesThePlainSocket) {
    Peer peer;
    double socket = ConnectRaw(peer);
    peer.Close();
    // A plain socket tells the game nothing through events when its peer leaves. The closed state
    // and the console line are the only traces, and the slot remains taken.
    StepUntil([&] { return Net_Slot(static_cast<int32_t>(socket))->socket->m_state == eNetClosed; });
    EXPECT_EQ(Net_Slot(static_cast<int32_t>(socket))->socket->m_state, eNetClosed);
    EXPECT_TRUE(events_.empty());
    EXPECT_NE(console_.Text().find("Socket(0) Disconnected: 127.0.0.1\n"), std::string::npos);
}

// The step reaches a socket above freed slots, and one in a slot taken again
// after every slot had been freed.
TEST_F(NetworkTest, EverySocketInUseIsSteppedWhereverItsSlotIs) {
    // Four sockets fill slots 0 to 3, which forces the connection under test into slot 4. Once the
    // lower four are freed, the step has to pass over them to reach it.
    for (double expected : {0.0, 1.0, 2.0, 3.0})
        EXPECT_EQ(Real("network_create_socket", {Value(1.0)}), expected);
    Peer high;
    double socket = ConnectRaw(high);
    EXPECT_EQ(socket, 4.0);
    for (double slot : {0.0, 1.0, 2.0, 3.0})
        Real("network_destroy", {Value(slot)});
    Steps(2);
    high.Close();
    StepUntil([&] { return Net_Slot(4)->socket->m_state == eNetClosed; });
    EXPECT_EQ(Net_Slot(4)->socket->m_state, eNetClosed);

    // Now the table is empty and is stepped that way, so whatever the step remembers about the
    // slots in use has to recover when slot 0 is taken again.
    Real("network_destroy", {Value(socket)});
    Steps(2);
    Peer low;
    EXPECT_EQ(ConnectRaw(low), 0.0);
    low.Close();
    StepUntil([&] { return Net_Slot(0)->socket->m_state == eNetClosed; });
    EXPECT_EQ(Net_Slot(0)->socket->m_state, eNetClosed);
}

TEST_F(NetworkTest, AFramedServerShakesHandsThenDeliversAndSaysGoodbye) {
    uint16_t port = ntest::FreePort();
    double server = Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
    ASSERT_EQ(server, 0.0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    Handshake(peer);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].Num("type"), 1.0);
    EXPECT_EQ(events_[0].Num("id"), server);
    // Server and clients share one table of slots: the server has 0, so its first client gets 1.
    // In a connect event "id" names the server and "socket" the client; data events further down
    // carry the client in "id".
    double client = events_[0].Num("socket");
    EXPECT_EQ(client, 1.0);
    // For a TCP client this is the server's listening port, not the port the peer connected from.
    // Events for datagrams carry the sender's port instead.
    EXPECT_EQ(events_[0].Num("port"), port);
    EXPECT_EQ(events_[0].texts.at("ip"), "127.0.0.1");
    // Framed data behind the acknowledgement, and the game answering it.
    peer.Send(Frame("hi"));
    StepUntil([&] { return events_.size() >= 2; });
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].Num("type"), 3.0);
    EXPECT_EQ(events_[1].Num("id"), client);
    EXPECT_EQ(events_[1].payload, "hi");
    double buffer = MakeBuffer("ok");
    EXPECT_EQ(Real("network_send_packet", {Value(client), Value(buffer), Value(2.0)}), 14.0);
    EXPECT_EQ(peer.Read(14), Frame("ok"));
    peer.Close();
    StepUntil([&] { return events_.size() >= 3; });
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[2].Num("type"), 2.0);
    EXPECT_EQ(events_[2].Num("socket"), client);
    EXPECT_EQ(events_[2].Num("port"), port);
    // The slot of a server's client is freed with the disconnect, without a network_destroy from
    // the game. An id kept past this event may come to name another socket.
    EXPECT_FALSE(Net_Slot(1)->inUse);
    EXPECT_EQ(Net_Slot(0)->server->m_clientCount, 0);
}

TEST_F(NetworkTest, AnAnswerSplitAndFollowedByDataIsTakenWhole) {
    uint16_t port = ntest::FreePort();
    Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    StepUntil([&] { return PlatformNet_Pending(peer.handle()) >= 18; });
    peer.Read(18);
    std::string answer = Words({kNetProof1, kNetProof2, 16, 0});
    // 5 of the 16 bytes arrive and three steps pass, so the server has to keep the part it has
    // read and wait for more rather than judge it.
    peer.Send(answer.substr(0, 5));
    Steps(3);
    // The other 11 bytes and a framed packet go out in one write. Whatever follows the 16th byte
    // already belongs to the stream and must come out as a data event after the connect event.
    peer.Send(answer.substr(5) + Frame("after"));
    StepUntil([&] { return events_.size() >= 2; });
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].Num("type"), 1.0);
    EXPECT_EQ(events_[1].payload, "after");
}

TEST_F(NetworkTest, AWrongOrMissingAnswerRaisesNothing) {
    struct Case {
        const char* what;
        std::string answer;
        bool closeFirst;
    };
    // The first two answers have the right size of 16 bytes and differ from a good one in a single
    // word, so they show that the words are checked one by one.
    std::vector<Case> cases = {
        {"wrong first proof word", Words({0xdeadc0de, kNetProof2, 16, 0}), false},
        {"wrong length word", Words({kNetProof1, kNetProof2, 12, 0}), false},
        {"gone before answering", "", true},
    };
    uint16_t port = ntest::FreePort();
    // One server serves all three cases, so a client whose place was not given back would upset
    // the next case.
    double server = Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events_.clear();
        Peer peer;
        ASSERT_TRUE(peer.Connect(port));
        StepUntil([&] { return PlatformNet_Pending(peer.handle()) >= 18; });
        peer.Read(18);
        if (c.closeFirst) {
            peer.Close();
        } else {
            peer.Send(c.answer);
            // A client counts from its greeting on, before it has answered, so the drop shows as
            // the count going from 1 to 0. It was never announced to the game, and for that reason
            // no disconnect event may follow either.
            StepUntil([&] { return Net_Slot(static_cast<int32_t>(server))->server->m_clientCount == 0; });
            EXPECT_TRUE(peer.ClosedByOther());
        }
        StepUntil([&] { return Net_Slot(static_cast<int32_t>(server))->server->m_clientCount == 0; });
        Steps(3);
        EXPECT_TRUE(events_.empty());
        EXPECT_EQ(Net_Slot(static_cast<int32_t>(server))->server->m_clientCount, 0);
    }
    EXPECT_NE(console_.Text().find("ERROR: login failed\n"), std::string::npos);
}

TEST_F(NetworkTest, AClientThatNeverAnswersIsDroppedWithinFiveSeconds) {
    struct Case {
        double connectTimeout;
        int64_t keptUs;
        int64_t droppedUs;
    };
    // Five seconds, or the connect time-out when that is shorter.
    const Case cases[] = {{50000, 4900000, 5100000}, {2000, 1900000, 2100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connectTimeout);
        EXPECT_EQ(Real("network_set_config", {Value(0.0), Value(c.connectTimeout)}), 0.0);
        uint16_t port = ntest::FreePort();
        double server = Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
        Peer peer;
        ASSERT_TRUE(peer.Connect(port));
        StepUntil([&] { return PlatformNet_Pending(peer.handle()) >= 18; });
        // The clock is set from the moment the greeting was seen, not advanced from wherever it
        // stands, so both probes are measured from the same point.
        int64_t greeted = s_now;
        s_now = greeted + c.keptUs;
        Steps(2);
        EXPECT_EQ(Net_Slot(static_cast<int32_t>(server))->server->m_clientCount, 1);
        s_now = greeted + c.droppedUs;
        Steps(2);
        EXPECT_EQ(Net_Slot(static_cast<int32_t>(server))->server->m_clientCount, 0);
        EXPECT_TRUE(peer.ClosedByOther());
        EXPECT_TRUE(events_.empty());
        Real("network_destroy", {Value(server)});
    }
}

TEST_F(NetworkTest, AFullServerGivesASilentClientsPlaceToANewOne) {
    uint16_t port = ntest::FreePort();
    double server = Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(2.0)});
    Peer silent, early, late, honest;
    ASSERT_TRUE(silent.Connect(port));
    StepUntil([&] { return PlatformNet_Pending(silent.handle()) >= 18; });
    // Makes the first client's silence 1.5 s old. The clock does not move after this, so the
    // second client's greeting has no age when the later ones arrive.
    s_now += 1500000;
    ASSERT_TRUE(early.Connect(port));
    StepUntil([&] { return PlatformNet_Pending(early.handle()) >= 18; });
    // Full: the client silent for 1.5 s gives way, the one greeted just now does not.
    ASSERT_TRUE(late.Connect(port));
    Handshake(late);
    EXPECT_TRUE(silent.ClosedByOther());
    // The two places are now held by a client that has just been greeted and by one that has
    // finished the handshake. Neither gives way, so this one gets the 6-byte refusal.
    ASSERT_TRUE(honest.Connect(port));
    StepUntil([&] { return PlatformNet_Pending(honest.handle()) >= 6; });
    EXPECT_EQ(honest.Read(6), "TL:BYE");
    EXPECT_EQ(early.Read(18), std::string("TL:Vireon-Connect\0", 18));
    EXPECT_EQ(Net_Slot(static_cast<int32_t>(server))->server->m_clientCount, 2);
    // Only one client completed the handshake; those greeted or refused raise no connect event.
    EXPECT_EQ(CountType(1), 1u);
}

TEST_F(NetworkTest, AFullServerRefusesTheNextClient) {
    uint16_t port = ntest::FreePort();
    double server = Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(2.0)});
    Peer a, b, c;
    ASSERT_TRUE(a.Connect(port));
    Handshake(a);
    ASSERT_TRUE(b.Connect(port));
    Handshake(b);
    ASSERT_TRUE(c.Connect(port));
    // Both clients have finished the handshake, so neither can be displaced however long it is
    // silent. The newcomer is told so and closed, and the count stays at 2.
    StepUntil([&] { return PlatformNet_Pending(c.handle()) >= 6; });
    EXPECT_EQ(c.Read(6), "TL:BYE");
    EXPECT_TRUE(c.ClosedByOther());
    EXPECT_EQ(Net_Slot(static_cast<int32_t>(server))->server->m_clientCount, 2);
    EXPECT_EQ(CountType(1), 2u);
    EXPECT_NE(console_.Text().find("Client Refused: 127.0.0.1\n"), std::string::npos);
}

TEST_F(NetworkTest, ThousandFourteenClientsAndNoMore) {
    // Both ends of 1,015 connections are open at once.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // 1,015 connections with both ends in this process need 2,030 descriptors, and 2,200 leaves
    // room for the rest. The soft limit can be raised only as far as the hard one; where that is
    // too low the test is skipped.
    if (files.rlim_cur < 2200 && files.rlim_max >= 2200) {
        files.rlim_cur = 2200;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 2200) GTEST_SKIP() << "fewer than 2,200 open files allowed";
    uint16_t port = ntest::FreePort();
    double server = Real("network_create_server_raw", {Value(0.0), Value(static_cast<double>(port)), Value(1014.0)});
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 1015; ++i) {
        peers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(peers.back()->Connect(port)) << i;
        // A step after each connect accepts it at once, so the listener's queue does not fill up
        // with a thousand waiting clients.
        Net_Step();
    }
    // The last peer is number 1,015. A raw server sends no greeting, yet a client over the limit
    // still gets the refusal text before the close.
    StepUntil([&] { return CountType(1) >= 1014 && PlatformNet_Pending(peers.back()->handle()) >= 6; });
    EXPECT_EQ(CountType(1), 1014u);
    EXPECT_EQ(Net_Slot(static_cast<int32_t>(server))->server->m_clientCount, 1014);
    EXPECT_EQ(peers.back()->Read(6), "TL:BYE");
}

TEST_F(NetworkTest, ARawServerPassesBytesUnchangedAndConnectsAtAccept) {
    uint16_t port = ntest::FreePort();
    double server = Real("network_create_server_raw", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    StepUntil([&] { return !events_.empty(); });
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].Num("type"), 1.0);
    EXPECT_EQ(events_[0].Num("id"), server);
    // Nothing was written to the peer: with a raw server accepting the connection is enough to
    // raise the connect event, and no handshake takes place.
    EXPECT_EQ(PlatformNet_Pending(peer.handle()), 0);
    peer.Send("GET / HTTP/1.0\r\n");
    StepUntil([&] { return events_.size() >= 2; });
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].payload, "GET / HTTP/1.0\r\n");
}

TEST_F(NetworkTest, DestroyingAServerLeavesItsClientsOpen) {
    uint16_t port = ntest::FreePort();
    double server = Real("network_create_server_raw", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    StepUntil([&] { return !events_.empty(); });
    double client = events_[0].Num("socket");
    Real("network_destroy", {Value(server)});
    ASSERT_TRUE(Net_Slot(static_cast<int32_t>(client))->inUse);
    // The client loses its tie to the server and lives on as a plain socket under the same id, so
    // the game has to destroy it itself.
    EXPECT_FALSE(Net_Slot(static_cast<int32_t>(client))->serverClient);
    peer.Send("still here");
    StepUntil([&] { return events_.size() >= 2; });
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].Num("id"), client);
    EXPECT_EQ(events_[1].payload, "still here");
}

TEST_F(NetworkTest, AGameConnectsToItsOwnServerAndSeesTheConnectFirst) {
    uint16_t port = ntest::FreePort();
    double server = Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
    double socket = Real("network_create_socket", {Value(0.0)});
    EXPECT_EQ(Real("network_connect", {Value(socket), Value("localhost"), Value(static_cast<double>(port))}), 0.0);
    // No step was asked for between the call and this check. The server's half of the handshake
    // therefore ran inside network_connect, and the game's event code can be entered before that
    // call returns.
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].Num("type"), 1.0);
    EXPECT_EQ(events_[0].Num("id"), server);
    EXPECT_NE(console_.Text().find("Socket Connected.\n"), std::string::npos);
    double buffer = MakeBuffer(std::string(100, '\x7f'));
    EXPECT_EQ(Real("network_send_packet", {Value(socket), Value(buffer), Value(100.0)}), 112.0);
    StepUntil([&] { return events_.size() >= 2; });
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].Num("size"), 100.0);
    EXPECT_EQ(events_[1].payload, std::string(100, '\x7f'));
}

TEST_F(NetworkTest, ABlockingConnectToNothingFails) {
    Peer closed;
    // Listening and closing again yields a port that nobody answers on.
    uint16_t port = closed.Listen();
    closed.Close();
    double socket = Real("network_create_socket", {Value(0.0)});
    EXPECT_EQ(Real("network_connect", {Value(socket), Value("127.0.0.1"), Value(static_cast<double>(port))}), -1.0);
    // 0x274d is 10061, the Winsock code for a refused connection, printed in hex and padded with
    // blanks to eight places.
    EXPECT_NE(console_.Text().find("Error (0x    274d): Could not set socket option\n"), std::string::npos);
    EXPECT_EQ(Net_Slot(static_cast<int32_t>(socket))->socket->m_handle, kNetNoHandle);
}

TEST_F(NetworkTest, NonBlockingConnectsReportTheirResultInALaterStep) {
    EXPECT_EQ(Real("network_set_config", {Value(1.0), Value(1.0)}), 0.0);
    uint16_t port = ntest::FreePort();
    Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
    double socket = Real("network_create_socket", {Value(0.0)});
    // The 0 means only that the attempt has begun. The outcome comes later as an event of type 4,
    // and "id" and "socket" in it both name the connecting socket.
    EXPECT_EQ(Real("network_connect", {Value(socket), Value("127.0.0.1"), Value(static_cast<double>(port))}), 0.0);
    EXPECT_TRUE(events_.empty());
    StepUntil([&] { return CountType(4) >= 1; });
    ASSERT_EQ(CountType(4), 1u);
    const Event& result = events_.back();
    EXPECT_EQ(result.Num("succeeded"), 1.0);
    EXPECT_EQ(result.Num("socket"), socket);
    EXPECT_EQ(result.Num("id"), socket);
    EXPECT_EQ(result.Num("port"), port);
    EXPECT_EQ(CountType(1), 1u);

    // Nothing listening: the result is a failure.
    Peer closed;
    uint16_t deadPort = closed.Listen();
    closed.Close();
    events_.clear();
    double other = Real("network_create_socket", {Value(0.0)});
    // The call still returns 0 with nobody listening; the failure shows only in the later event,
    // where "succeeded" is 0.
    EXPECT_EQ(Real("network_connect_raw", {Value(other), Value("127.0.0.1"), Value(static_cast<double>(deadPort))}),
              0.0);
    StepUntil([&] { return CountType(4) >= 1; });
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].Num("succeeded"), 0.0);
}

TEST_F(NetworkTest, ANonBlockingHandshakeThatNeverComesExpires) {
    Real("network_set_config", {Value(1.0), Value(1.0)});
    Real("network_set_config", {Value(0.0), Value(1000.0)});
    Peer peer;
    uint16_t port = peer.Listen();
    double socket = Real("network_create_socket", {Value(0.0)});
    EXPECT_EQ(Real("network_connect", {Value(socket), Value("127.0.0.1"), Value(static_cast<double>(port))}), 0.0);
    // The TCP connection is made but the peer sends no greeting, so the game is left waiting for
    // the first part of the handshake. The five steps show that steps alone do not expire it.
    ASSERT_TRUE(peer.Accept());
    Steps(5);
    EXPECT_TRUE(events_.empty());
    // 1.5 s on the test clock exceeds the time-out of 1000 ms set above.
    s_now += 1500000;
    Steps(2);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].Num("type"), 4.0);
    EXPECT_EQ(events_[0].Num("succeeded"), 0.0);
    EXPECT_NE(console_.Text().find("handshake wait1 time_expired"), std::string::npos);
}

TEST_F(NetworkTest, UdpDatagramsCarryTheHeaderOnlyWhenAsked) {
    Peer peer;
    uint16_t port = peer.BindUdp();
    double socket = Real("network_create_socket", {Value(1.0)});
    double buffer = MakeBuffer("hi");
    EXPECT_EQ(Real("network_send_udp",
                   {Value(socket), Value("127.0.0.1"), Value(static_cast<double>(port)), Value(buffer), Value(2.0)}),
              14.0);
    EXPECT_EQ(Hex(peer.ReadDatagram()), "dec0adde0c000000020000006869");
    EXPECT_EQ(Real("network_send_udp_raw",
                   {Value(socket), Value("127.0.0.1"), Value(static_cast<double>(port)), Value(buffer), Value(2.0)}),
              2.0);
    uint16_t from = 0;
    // The game's socket was given no port, so the peer learns it from the datagram and uses it for
    // the reply.
    EXPECT_EQ(peer.ReadDatagram(&from), "hi");
    // The reply arrives with the sender's address and port; a header that
    // declares more than the datagram holds gives what is there.
    peer.SendTo(from, Words({kNetPacketTag, 12, 50}) + "abc");
    StepUntil([&] { return !events_.empty(); });
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].payload, "abc");
    EXPECT_EQ(events_[0].Num("port"), port);
    EXPECT_EQ(events_[0].texts.at("ip"), "127.0.0.1");
}

TEST_F(NetworkTest, AUdpServerDeliversAsItself) {
    uint16_t port = ntest::FreePort(true);
    double server = Real("network_create_server", {Value(1.0), Value(static_cast<double>(port)), Value(4.0)});
    ASSERT_GE(server, 0.0);
    Peer peer;
    uint16_t mine = peer.BindUdp();
    // Datagram senders get no slot and no connect event: both payloads arrive as data events, with
    // the server's own id and the sender's port.
    peer.SendTo(port, "one");
    peer.SendTo(port, "two");
    StepUntil([&] { return events_.size() >= 2; });
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].Num("id"), server);
    EXPECT_EQ(events_[0].payload, "one");
    EXPECT_EQ(events_[1].payload, "two");
    EXPECT_EQ(events_[1].Num("port"), mine);
}

TEST_F(NetworkTest, BoundSocketsKeepTheirPorts) {
    uint16_t udpPort = ntest::FreePort(true);
    double udp = Real("network_create_socket_ext", {Value(1.0), Value(static_cast<double>(udpPort))});
    ASSERT_EQ(udp, 0.0);
    double tcp = Real("network_create_socket_ext", {Value(0.0), Value(static_cast<double>(ntest::FreePort()))});
    ASSERT_EQ(tcp, 1.0);
    Steps(3);
    // A TCP socket that is bound but not connected must not be taken for a closed one by the step.
    EXPECT_NE(Net_Slot(1)->socket->m_handle, kNetNoHandle);
    Peer peer;
    peer.BindUdp();
    peer.SendTo(udpPort, "to the bound port");
    StepUntil([&] { return !events_.empty(); });
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].Num("id"), udp);
    EXPECT_EQ(events_[0].payload, "to the bound port");
    // A port that is taken: the slot is given back.
    Peer holder;
    uint16_t taken = holder.BindUdp();
    EXPECT_EQ(Real("network_create_socket_ext", {Value(1.0), Value(static_cast<double>(taken))}), -1.0);
    EXPECT_FALSE(Net_Slot(2)->inUse);
}

TEST_F(NetworkTest, EventCodeMayDestroyTheSocketBeingPolled) {
    Peer peer;
    double socket = ConnectRaw(peer);
    // The socket is destroyed from inside its own first data event, while the second packet from
    // the same write may already have been read. The receive loop must notice that the slot is
    // gone, and "two" must not be delivered.
    onEvent_ = [&](const Event&) { Real("network_destroy", {Value(socket)}); };
    peer.Send(Frame("one") + Frame("two"));
    StepUntil([&] { return !events_.empty(); });
    Steps(3);
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_FALSE(Net_Slot(static_cast<int32_t>(socket))->inUse);
    EXPECT_TRUE(peer.ClosedByOther());
}

TEST_F(NetworkTest, EventCodeMayDestroyTheServerBeingPolled) {
    uint16_t port = ntest::FreePort();
    double server = Real("network_create_server_raw", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
    // Here the server goes away during the connect event it raised, in the middle of accepting.
    // The step must not touch it again afterwards.
    onEvent_ = [&](const Event&) { Real("network_destroy", {Value(server)}); };
    Peer a;
    ASSERT_TRUE(a.Connect(port));
    StepUntil([&] { return !events_.empty(); });
    Steps(3);
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_FALSE(Net_Slot(static_cast<int32_t>(server))->inUse);
}

TEST_F(NetworkTest, ANestedEventHasItsOwnMap) {
    uint16_t port = ntest::FreePort();
    Real("network_create_server", {Value(0.0), Value(static_cast<double>(port)), Value(4.0)});
    Peer peer;
    double socket = ConnectRaw(peer);
    std::vector<double> outerTypes;
    // The blocking connect to the game's own server raises a connect event while the data event is
    // still being handled. This code is thus entered a second time, with type 1, and the check on
    // the type keeps it from connecting again without end.
    onEvent_ = [&](const Event& e) {
        if (e.Num("type") != 3) return;
        int32_t outer = AsyncLoadMap;
        double client = Real("network_create_socket", {Value(0.0)});
        Real("network_connect", {Value(client), Value("127.0.0.1"), Value(static_cast<double>(port))});
        // The inner event used a map of its own, and the outer one is current again once it ends.
        // Event code may therefore go on reading its map after a call that raised other events.
        EXPECT_EQ(AsyncLoadMap, outer);
        outerTypes.push_back(e.Num("type"));
    };
    peer.Send(Frame("go"));
    StepUntil([&] { return !outerTypes.empty(); });
    ASSERT_EQ(outerTypes.size(), 1u);
    EXPECT_EQ(CountType(1), 1u);
    (void)socket;
}

TEST_F(NetworkTest, AnEventMapTheGameDestroyedIsMadeAnew) {
    Peer peer;
    ConnectRaw(peer);
    // Destroys the map while its event is still running. The clean-up after the event must cope
    // with that, and the second packet needs a new map; outside events AsyncLoadMap is back at -1.
    onEvent_ = [&](const Event&) { DS_MapDestroy(AsyncLoadMap); };
    peer.Send(Frame("one"));
    StepUntil([&] { return events_.size() >= 1; });
    peer.Send(Frame("two"));
    StepUntil([&] { return events_.size() >= 2; });
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].payload, "two");
    EXPECT_EQ(events_[1].Num("type"), 3.0);
    EXPECT_EQ(AsyncLoadMap, -1);
}

TEST(NetHexDump, RowsOfSixteenWithLettersAndDigits) {
    ntest::ConsoleCapture console;
    Net_HexDump(reinterpret_cast<const uint8_t*>("abc!"), 4);
    EXPECT_EQ(console.Text(), "00000000 ::  61 62 63 21\t a b c .\n");
    ntest::ConsoleCapture second;
    // 18 bytes make one full row of 16 and a short one, whose offset is printed in hex as 10. Only
    // letters and digits appear in the text column, so the underscore turns into a dot, as the
    // exclamation mark did above.
    std::string bytes = "0123456789ABCDEF_z";
    Net_HexDump(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(second.Text(),
              "00000000 ::  30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46\t 0 1 2 3 4 5 6 7 8 9 A B C D E F\n"
              "00000010 ::  5f 7a\t . z\n");
}

TEST(NetErrors, WinsockMessagesAndCodes) {
    struct Case {
        int error;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {ECONNREFUSED, 10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
        {EINPROGRESS, 10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {ETIMEDOUT, 10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
        {EBADF, 10009, "Error (WSAEBADF): bad file number\n"},
        {EMFILE, 10024, "Error (WSAEMFILE): too many open files\n"},
        {EPROTONOSUPPORT, 10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    };
    // Checks two separate stages: the system's errno becomes a Winsock number, and that number
    // selects the message. EINPROGRESS becomes 10035, would block, because that is what Winsock
    // reports for a connect that has only been started.
    for (const Case& c : cases) {
        EXPECT_EQ(PlatformNet_MapErrno(c.error), c.code);
        ntest::ConsoleCapture console;
        Net_LogSocketErrorCode(c.code);
        EXPECT_EQ(console.Text(), c.text);
    }
    uint32_t address = 0;
    EXPECT_FALSE(Net_ResolveAddress("no such host.invalid", &address));
    // A failed lookup leaves 11001, Winsock's host-not-found code, as the last error, although no
    // errno value was mapped to it.
    EXPECT_EQ(PlatformNet_LastError(), 11001);
}

}  // namespace
