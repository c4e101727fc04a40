// The reliable UDP layer between a game socket and a peer of bare sockets on
// 127.0.0.1. Packet bytes are written out by hand (their CRC words were
// computed outside the engine as the complement of zlib's CRC-32), and time
// moves only when the test moves it.
#include <gtest/gtest.h>

#include "core/crc32.h"
#include "network_test_util.h"

namespace {

using ntest::Hex;
using ntest::NetworkFixture;
using ntest::Peer;
using ntest::Unhex;
using ntest::Value;
using ntest::Words;

// A RELY packet with its CRC filled in.
std::string Rely(uint8_t kind, uint32_t sequence, const std::string& body) {
    std::string packet = Words({0, kind}) + (kind == 0 ? "" : Words({sequence})) + body;
    uint8_t crc[4];
    Net_WriteU32(crc, CRC32_Block(packet.data() + 4, static_cast<int>(packet.size() - 4)));
    packet.replace(0, 4, reinterpret_cast<char*>(crc), 4);
    return packet;
}

class RelyTest : public NetworkFixture {
protected:
    void SetUp() override {
        NetworkFixture::SetUp();
        port_ = peer_.BindUdp();
        socket_ = Real("network_create_socket", {Value(1.0)});
        EXPECT_EQ(Real("network_set_config", {Value(2.0), Value(socket_)}), 0.0);
        // The game socket's own port, from a first plain datagram.
        double buffer = MakeBuffer("x");
        Real("network_send_udp_raw",
             {Value(socket_), Value("127.0.0.1"), Value(static_cast<double>(port_)), Value(buffer), Value(1.0)});
        peer_.ReadDatagram(&gamePort_);
    }

    double SendReliable(const std::string& payload) {
        double buffer = MakeBuffer(payload);
        return Real("network_send_udp", {Value(socket_), Value("127.0.0.1"), Value(static_cast<double>(port_)),
                                         Value(buffer), Value(static_cast<double>(payload.size()))});
    }

    // Sends to the game and steps until the game has read it.
    void Deliver(const std::string& datagram) {
        peer_.SendTo(gamePort_, datagram);
        Platform_SleepMilliseconds(5);
        Steps(2);
    }

    std::vector<uint32_t> Waiting() {
        uint32_t numbers[64];
        int32_t n = Rely_ResendSequences(numbers, 64);
        return std::vector<uint32_t>(numbers, numbers + n);
    }

    Peer peer_;
    uint16_t port_ = 0;
    uint16_t gamePort_ = 0;
    double socket_ = -1;
};

TEST_F(RelyTest, TheFirstReliablePacketOfTheProcess) {
    EXPECT_EQ(SendReliable("hi"), 2.0);
    EXPECT_EQ(Hex(peer_.ReadDatagram()), "4117a1a101000000010000006869");
    EXPECT_EQ(Waiting(), std::vector<uint32_t>{1});
    // Without the flag the same send carries the framing header and its 12 bytes count.
    Real("network_set_config", {Value(3.0), Value(socket_)});
    EXPECT_EQ(SendReliable("hi"), 14.0);
    EXPECT_EQ(Hex(peer_.ReadDatagram()), "dec0adde0c000000020000006869");
}

TEST_F(RelyTest, APlainPacketIsDeliveredFromOffsetEightAndNotAcknowledged) {
    Deliver(Unhex("0f6677d7000000006869"));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].payload, "hi");
    EXPECT_EQ(events_[0].Num("port"), port_);
    s_now += 5000000;
    Steps(2);
    EXPECT_EQ(peer_.ReadDatagram(nullptr, 50), "");
}

TEST_F(RelyTest, DuplicatesAndDamagedPacketsReachNothing) {
    std::string packet = Unhex("4117a1a101000000010000006869");
    Deliver(packet);
    Deliver(packet);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].payload, "hi");
    std::string log = console_.Text();
    EXPECT_NE(log.find("Already received packet 1 from 127.0.0.1:" + std::to_string(port_) + "\n"), std::string::npos);

    std::string damaged = Rely(1, 2, "ok");
    damaged.back() ^= 0x20;
    Deliver(damaged);
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_NE(console_.Text().find("RELY: crc on incoming packet from 127.0.0.1:" + std::to_string(port_) +
                                   " does not match, discarding!\n"),
              std::string::npos);
}

TEST_F(RelyTest, MalformedPacketsAreLoggedAndDropped) {
    struct Case {
        std::string datagram;
        const char* log;
    };
    const Case cases[] = {
        {Rely(5, 1, "zz"), "RELY: malformed packet from 127.0.0.1:%d (unknown type).  discarding!\n"},
        {"abc", "RELY: malformed packet from 127.0.0.1:%d (too short).  discarding!\n"},
        {Rely(1, 0, "").substr(0, 8), "RELY: malformed packet from 127.0.0.1:%d (too short).  discarding!\n"},
        // A framed datagram from a sender without the layer fails the CRC.
        {ntest::Frame("hello"), "RELY: crc on incoming packet from 127.0.0.1:%d does not match, discarding!\n"},
    };
    for (const Case& c : cases) {
        std::string datagram = c.datagram;
        if (datagram.size() == 8) {
            // Kind 1 with no room for its sequence number, CRC made right.
            uint8_t crc[4];
            Net_WriteU32(crc, CRC32_Block(datagram.data() + 4, 4));
            datagram.replace(0, 4, reinterpret_cast<char*>(crc), 4);
        }
        Deliver(datagram);
        std::string expected = c.log;
        expected.replace(expected.find("%d"), 2, std::to_string(port_));
        EXPECT_NE(console_.Text().find(expected), std::string::npos) << expected;
    }
    EXPECT_TRUE(events_.empty());
}

TEST_F(RelyTest, TheReceiverAcknowledgesOnceASecondInArrivalOrder) {
    SendReliable("hi");  // takes sequence number 1
    peer_.ReadDatagram();
    Deliver(Rely(1, 1, "a"));
    s_now += 1000000;
    Steps(2);
    EXPECT_EQ(peer_.ReadDatagram(nullptr, 50), "");
    s_now += 1;
    Steps(1);
    // Acknowledgement of 1, itself numbered 2.
    EXPECT_EQ(Hex(peer_.ReadDatagram()), "17c78892020000000200000001000000");

    Deliver(Rely(1, 30, "b"));
    Deliver(Rely(1, 10, "c"));
    Deliver(Rely(1, 20, "d"));
    s_now += 1000001;
    Steps(1);
    std::string ack = peer_.ReadDatagram();
    ASSERT_EQ(ack.size(), 24u);
    EXPECT_EQ(ack, Rely(2, 3, Words({30, 10, 20})));
    EXPECT_EQ(events_.size(), 4u);
}

TEST_F(RelyTest, UnacknowledgedPacketsAreResentEveryThreeSecondsOldestFirst) {
    SendReliable("a");
    SendReliable("b");
    std::string first = peer_.ReadDatagram();
    std::string second = peer_.ReadDatagram();
    s_now += 3000000;
    Steps(2);
    EXPECT_EQ(peer_.ReadDatagram(nullptr, 50), "");
    s_now += 1;
    Net_Step();
    EXPECT_EQ(peer_.ReadDatagram(), first);
    EXPECT_EQ(peer_.ReadDatagram(nullptr, 50), "");
    Net_Step();
    EXPECT_EQ(peer_.ReadDatagram(), second);
    s_now += 3000001;
    Net_Step();
    EXPECT_EQ(peer_.ReadDatagram(), first);
    EXPECT_EQ(Waiting(), (std::vector<uint32_t>{2, 1}));
}

TEST_F(RelyTest, AnAcknowledgementRemovesOnlyWhatItNames) {
    for (int i = 1; i <= 7; ++i)
        SendReliable(std::string(1, static_cast<char>('0' + i)));
    int32_t buffersBefore = 0;
    for (int32_t i = 0; i < Buffer_TableSize(); ++i)
        buffersBefore += Buffer_Get(i) != nullptr ? 1 : 0;
    Deliver(Rely(2, 100, Words({5, 7, 42})));
    EXPECT_EQ(Waiting(), (std::vector<uint32_t>{1, 2, 3, 4, 6}));
    int32_t buffersAfter = 0;
    for (int32_t i = 0; i < Buffer_TableSize(); ++i)
        buffersAfter += Buffer_Get(i) != nullptr ? 1 : 0;
    EXPECT_EQ(buffersAfter, buffersBefore - 2);

    // The same acknowledgement from another port names none of these packets.
    Peer stranger;
    stranger.BindUdp();
    stranger.SendTo(gamePort_, Rely(2, 101, Words({1, 2})));
    Platform_SleepMilliseconds(5);
    Steps(2);
    EXPECT_EQ(Waiting(), (std::vector<uint32_t>{1, 2, 3, 4, 6}));
}

TEST_F(RelyTest, ResendsStopAfterTwenty) {
    SendReliable("z");
    peer_.ReadDatagram();
    int resent = 0;
    for (int i = 0; i < 25; ++i) {
        s_now += 3000001;
        Net_Step();
        resent += peer_.ReadDatagram(nullptr, 100).empty() ? 0 : 1;
    }
    EXPECT_EQ(resent, 20);
    EXPECT_TRUE(Waiting().empty());
    EXPECT_NE(console_.Text().find("RELY: no acknowledgement for packet 1 to 127.0.0.1:" + std::to_string(port_)),
              std::string::npos);
}

TEST_F(RelyTest, ADestroyedSocketLeavesNothingBehind) {
    SendReliable("a");
    Deliver(Rely(1, 9, "b"));
    EXPECT_EQ(Rely_PeerCount(), 1);
    EXPECT_EQ(Rely_ResendCount(), 1);
    Real("network_destroy", {Value(socket_)});
    EXPECT_EQ(Rely_PeerCount(), 0);
    EXPECT_EQ(Rely_ResendCount(), 0);
}

TEST_F(RelyTest, IdlePeersAreForgotten) {
    Deliver(Rely(1, 9, "b"));
    s_now += 1100000;
    Net_Step();
    peer_.ReadDatagram();
    EXPECT_EQ(Rely_PeerCount(), 1);
    // The peer acknowledges our acknowledgement, which is answered in turn a
    // second later; then it falls silent.
    Deliver(Rely(2, 10, Words({1})));
    s_now += 1100000;
    Net_Step();
    peer_.ReadDatagram();
    s_now += 119000000;
    Net_Step();
    EXPECT_EQ(Rely_PeerCount(), 1);
    s_now += 2000000;
    Net_Step();
    EXPECT_EQ(Rely_PeerCount(), 0);
}

TEST(RelyFilter, ARingFullOfNumbersIsAcknowledgedAtOnce) {
    ntest::ConsoleCapture console;
    Rely_Reset();
    int32_t size = 0;
    for (uint32_t seq = 1; seq <= 253; ++seq) {
        std::string p = Rely(1, seq, "x");
        ASSERT_NE(Rely_Filter(77, reinterpret_cast<const uint8_t*>(p.data()), static_cast<int32_t>(p.size()),
                              "127.0.0.1", 9, &size),
                  nullptr);
    }
    EXPECT_EQ(Rely_ResendCount(), 0);
    std::string p = Rely(1, 254, "x");
    Rely_Filter(77, reinterpret_cast<const uint8_t*>(p.data()), static_cast<int32_t>(p.size()), "127.0.0.1", 9, &size);
    // The acknowledgement went out (through a slot that is not in use, so
    // nothing was sent) and waits for its own acknowledgement.
    EXPECT_EQ(Rely_ResendCount(), 1);
    // Every number is remembered, the oldest too.
    std::string again = Rely(1, 1, "x");
    EXPECT_EQ(Rely_Filter(77, reinterpret_cast<const uint8_t*>(again.data()), static_cast<int32_t>(again.size()),
                          "127.0.0.1", 9, &size),
              nullptr);
    Rely_Reset();
}

}  // namespace
