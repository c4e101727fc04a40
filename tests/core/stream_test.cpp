/*
 * Checks the byte stream one behaviour at a time: growth, little-endian values, hex text, strings,
 * seeking, copying, inflating, file loading and byte substitution. A typical test fills a stream,
 * sets the position, because reads, writes and decoding start there, and compares the result
 * through Hex or Bytes. Hex stops at the position while Bytes takes the whole block, so the two
 * can differ for the same stream. The two fixtures redirect global state, the console options and
 * the load and save folders, and undo that in TearDown.
 */
#include "core/stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"

namespace fs = std::filesystem;

namespace {

// Encodes only what lies before the position, so a stream rewound to 0 gives no digits. ToHex
// hands over a block that the caller must release with MemoryManager_Free.
std::string Hex(CStream& s) {
    char* text = nullptr;
    s.ToHex(&text);
    std::string out = text != nullptr ? text : "<null>";
    MemoryManager_Free(text);
    return out;
}

// Takes the full size whatever the position is. The explicit length keeps zero bytes, which would
// otherwise end the string early.
std::string Bytes(const CStream& s) {
    return std::string(reinterpret_cast<const char*>(s.GetBuffer()), static_cast<size_t>(s.GetSize()));
}

TEST(StreamTest, GrowsByDoublingOrToWhatIsNeeded) {
    CStream s(0);
    EXPECT_EQ(s.GetBuffer(), nullptr);
    EXPECT_EQ(s.WriteInt32(1), 4);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(s.WriteInt32(2), 8);
    EXPECT_EQ(s.GetSize(), 8);
    // The position is 8 and three more bytes need 11, so the block doubles from 8 to 16. GetSize
    // reports the grown block, not the 11 bytes written, and the spare bytes read as zero.
    EXPECT_EQ(s.Write("abc", 3), 3);
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(s.GetPosition(), 11);
    EXPECT_EQ(Bytes(s), std::string("\x01\0\0\0\x02\0\0\0abc\0\0\0\0\0", 16));
    EXPECT_EQ(s.Write(nullptr, 3), 0);
    EXPECT_EQ(s.Write("x", 0), 0);
    EXPECT_EQ(s.Write("x", -1), 0);
    EXPECT_EQ(s.GetPosition(), 11);

    CStream zeroed(5);
    EXPECT_EQ(Bytes(zeroed), std::string(5, '\0'));
}

// Expected texts from Python's struct module, e.g. struct.pack('<i', -2).hex().upper().
TEST(StreamTest, ValuesAreLittleEndianInHexText) {
    struct Case {
        void (*write)(CStream&);
        const char* hex;
    };
    // The 64-bit case passes the low word first. In the accented string the é takes two bytes, so
    // the length word is 6 rather than 5: lengths count bytes, not characters.
    const Case cases[] = {
        {[](CStream& s) { s.WriteInt32(1); }, "01000000"},
        {[](CStream& s) { s.WriteInt32(-2); }, "FEFFFFFF"},
        {[](CStream& s) { s.WriteInt32(static_cast<int32_t>(0xDEADBEEF)); }, "EFBEADDE"},
        {[](CStream& s) { s.WriteInt64(0x89ABCDEF, 0x01234567); }, "EFCDAB8967452301"},
        {[](CStream& s) { s.WriteString("h\xC3\xA9llo"); }, "0600000068C3A96C6C6F"},
        {[](CStream& s) { s.WriteString(nullptr); }, "00000000"},
        {[](CStream& s) { s.WriteString(""); }, "00000000"},
    };
    for (const Case& c : cases) {
        CStream s(0);
        c.write(s);
        EXPECT_EQ(Hex(s), c.hex);
    }
    CStream s(0);
    // The two results mean different things. Text gives the count of its own bytes, 3, while null
    // writes only a zero length word and gives the new position, 4 + 3 + 4 = 11.
    EXPECT_EQ(s.WriteString("abc"), 3);
    EXPECT_EQ(s.WriteString(nullptr), 11);
}

TEST(StreamTest, HexTextCoversTheBytesBeforeThePosition) {
    CStream s(0);
    // A junk pointer, so that the null check below proves ToHex wrote to it even with nothing to
    // encode.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(s.ToHex(&text), 0);
    EXPECT_EQ(text, nullptr);
    s.WriteInt32(0x04030201);
    s.SetPosition(2);
    EXPECT_EQ(Hex(s), "0102");
    s.SetPosition(-5);  // ignored
    EXPECT_EQ(s.GetPosition(), 2);
    s.SetPosition(100);  // past the data: only what is there is encoded
    EXPECT_EQ(Hex(s), "01020304");
}

TEST(StreamTest, FromHexDecodesWellFormedPairs) {
    CStream s(0);
    ASSERT_TRUE(s.FromHex("ff0A"));
    EXPECT_EQ(s.GetSize(), 2);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.GetBuffer()[0], 255);
    EXPECT_EQ(s.GetBuffer()[1], 10);

    // Empty or null text is refused before anything changes, so the two bytes decoded above
    // remain.
    EXPECT_FALSE(s.FromHex(""));
    EXPECT_FALSE(s.FromHex(nullptr));
    EXPECT_EQ(s.GetSize(), 2);

    ASSERT_TRUE(s.FromHex("0G41zz4"));  // bad pairs and a lone digit carry no byte
    EXPECT_EQ(Bytes(s), "A");
    // Success means there was text to scan, not that a byte came out of it: this call succeeds and
    // leaves an empty stream.
    ASSERT_TRUE(s.FromHex("zz"));
    EXPECT_EQ(s.GetSize(), 0);
}

TEST(StreamTest, GrowingAfterAShrunkHexDecodeReadsZero) {
    CStream s(0);
    s.FromHex("AABBCCDD");
    s.FromHex("11");  // the block keeps its four bytes
    // The position now lies past the single valid byte. The write covers bytes 3 to 6, and bytes 1
    // and 2, which held BB and CC in the kept block, must come out as zero.
    s.SetPosition(3);
    s.WriteInt32(0x77777777);
    EXPECT_EQ(Bytes(s), std::string("\x11\0\0\x77\x77\x77\x77", 7));
}

TEST(StreamTest, ReadsStopAtTheEnd) {
    CStream s(0);
    s.FromHex("182D4454FB210940");  // struct.pack('<d', math.pi)
    EXPECT_EQ(s.ReadDouble(), M_PI);
    EXPECT_EQ(s.GetPosition(), 8);
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_EQ(s.ReadInt32(), 0);
    EXPECT_EQ(s.GetPosition(), 8);

    // The last read left the position at 8, so reading the new value straight away relies on
    // FromHex going back to 0.
    s.FromHex("355800662DEB41FE");  // struct.pack('<d', -1.5e300)
    EXPECT_EQ(s.ReadDouble(), -1.5e300);

    s.FromHex("0102");  // a short value: missing bytes read as zero
    EXPECT_EQ(s.ReadInt32(), 0x0201);
    EXPECT_EQ(s.GetPosition(), 2);

    s.FromHex("0102030405");
    char out[8] = {};
    EXPECT_EQ(s.Read(out, 3), 3);
    EXPECT_EQ(s.Read(out, 8), 2);
    EXPECT_EQ(std::string(out, 2), "\x04\x05");
    EXPECT_EQ(s.Read(out, 8), 0);
    // Rewound so that data is available: the zeros below then come from the bad arguments and not
    // from being at the end.
    s.SetPosition(0);
    EXPECT_EQ(s.Read(nullptr, 8), 0);
    EXPECT_EQ(s.ReadBytes(out, -1), 0);
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST(StreamTest, StringsRoundTripAndBadLengthsFailCleanly) {
    CStream s(0);
    s.WriteString("first");
    s.WriteString(nullptr);
    s.WriteString("third");
    s.SetPosition(0);
    char* text = nullptr;
    ASSERT_TRUE(s.ReadString(&text));
    EXPECT_STREQ(text, "first");
    MemoryManager_Free(text);
    // A null string is stored as a zero length, and reading it succeeds with a null pointer. An
    // empty string is stored the same way, so the two can't be told apart afterwards.
    ASSERT_TRUE(s.ReadString(&text));
    EXPECT_EQ(text, nullptr);
    ASSERT_TRUE(s.ReadString(&text));
    EXPECT_STREQ(text, "third");
    MemoryManager_Free(text);

    // In turn: a length of -1, a length of 5 with four bytes behind it, the largest 32-bit length
    // with no data, and a length word of only two bytes. Each failure must null the output and put
    // the position back before the length word.
    for (const char* hex : {"FFFFFFFF41", "0500000041424344", "FFFFFF7F", "0100"}) {
        CStream bad(0);
        bad.FromHex(hex);
        text = reinterpret_cast<char*>(1);
        EXPECT_FALSE(bad.ReadString(&text)) << hex;
        EXPECT_EQ(text, nullptr) << hex;
        EXPECT_EQ(bad.GetPosition(), 0) << hex;
    }
    EXPECT_FALSE(s.ReadString(nullptr));
}

TEST(StreamTest, SeekStaysInsideTheStream) {
    CStream s(10);
    struct Case {
        int64_t start;
        int64_t offset;
        int origin;
        int64_t expected;
    };
    const Case cases[] = {
        {0, -4, 2, 6},         // from the end
        {0, 10, 0, 10},        // the end itself
        {3, 4, 1, 7},          // relative
        {3, 11, 0, 3},         // past the end: unchanged
        {3, -100, 1, 3},       // before the start: unchanged
        {3, 1, 2, 3},          // past the end from the end
        {3, 1, 3, 3},          // unknown origin
        {3, INT64_MAX, 1, 3},  // overflow
        {3, INT64_MIN, 2, 3},  // underflow
    };
    // The position is set again for each case, so a refused seek can be seen to return and keep
    // that case's own start. 3 + INT64_MAX doesn't fit in 64 bits and must not wrap round to a
    // valid position.
    for (const Case& c : cases) {
        s.SetPosition(c.start);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset << " " << c.origin;
        EXPECT_EQ(s.GetPosition(), c.expected);
    }
}

TEST(StreamTest, CopyFromViewsCopiesAndTakesWholeStreams) {
    CStream source(0);
    source.FromHex("00112233445566778899");
    source.SetPosition(2);

    CStream view(0);
    // The view shares bytes 2 to 4 of the source instead of copying them. Both positions move past
    // the three bytes, the view to its own end and the source from 2 to 5.
    EXPECT_EQ(view.CopyFrom(&source, 3, true), 3);
    EXPECT_TRUE(view.IsView());
    EXPECT_EQ(view.GetBuffer(), source.GetBuffer() + 2);
    EXPECT_EQ(view.GetSize(), 3);
    EXPECT_EQ(view.GetPosition(), 3);
    EXPECT_EQ(source.GetPosition(), 5);

    // Writing past a view's end takes a copy; the other stream is untouched.
    view.WriteInt32(-1);
    EXPECT_FALSE(view.IsView());
    EXPECT_EQ(Bytes(view).substr(0, 7), std::string("\x22\x33\x44\xFF\xFF\xFF\xFF"));
    // The view ended where the source's byte 5 begins, so this is the first byte a write through
    // shared memory would have changed.
    EXPECT_EQ(source.GetBuffer()[5], 0x55);

    CStream copy(0);
    EXPECT_EQ(copy.CopyFrom(&source, 100, false), 5);  // cut to what is left
    EXPECT_EQ(source.GetPosition(), 10);
    EXPECT_EQ(Hex(copy), "5566778899");

    CStream whole(0);
    source.SetPosition(4);
    // A count of 0 means the whole stream from its start, whatever the source's position. The
    // result is a copy even though a view was asked for.
    EXPECT_EQ(whole.CopyFrom(&source, 0, true), 10);
    EXPECT_FALSE(whole.IsView());
    EXPECT_EQ(Hex(whole), "00112233445566778899");
    EXPECT_EQ(source.GetPosition(), 10);

    CStream longView(0);
    source.SetPosition(8);
    EXPECT_EQ(longView.CopyFrom(&source, 1000, true), 2);
    EXPECT_EQ(longView.GetSize(), 2);

    EXPECT_EQ(whole.CopyFrom(&whole, 0, false), 0);
    EXPECT_EQ(whole.CopyFrom(nullptr, 4, false), 0);
    EXPECT_EQ(whole.CopyFrom(&source, -1, false), 0);
}

// Sends console output to a log file named after the process, so a test can compare the exact
// text. The options are saved by value first, because the live ones are then changed in place.
class StreamConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Console_Options();
        log_ = fs::temp_directory_path() / ("stream_test_" + std::to_string(::getpid()) + ".log");
        fs::remove(log_);
        Console_Options().headless = true;
        Console_Options().debugOutput = true;
        Console_Options().debugOutputFile = log_.string();
    }
    void TearDown() override {
        Console_Options() = saved_;
        fs::remove(log_);
    }
    std::string Log() {
        std::ifstream in(log_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    ConsoleOptions saved_;
    fs::path log_;
};

// A length word and zlib.compress(b'hello') from Python.
TEST_F(StreamConsoleTest, DecompressesALengthPrefixedZlibBlock) {
    CStream s(0);
    s.FromHex("0D000000789CCB48CDC9C90700062C0215");
    // The length word says 13, so the source ends at 4 + 13 = 17. The result is a new stream,
    // rewound to 0, that the caller must delete.
    CStream* out = ZDecompressStream(&s);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetSize(), 5);
    EXPECT_EQ(out->GetPosition(), 0);
    EXPECT_EQ(Bytes(*out), "hello");
    EXPECT_EQ(s.GetPosition(), 17);
    delete out;
    EXPECT_EQ(Log(), "ZDecompressStream 13\nDone ZDecompressStream\n");
}

TEST_F(StreamConsoleTest, BadCompressedBlocksGiveNull) {
    // The third length, 10, fits the data but ends the block after the first of four checksum
    // bytes. All five letters can be decoded by then, so the decoder must insist on the end of the
    // zlib stream.
    const char* cases[] = {
        "0E000000789CCB48CDC9C90700062C0215",  // the length runs past the data
        "0D000000789CCB48CDC9C90700062C0216",  // a wrong checksum
        "0A000000789CCB48CDC9C90700062C",      // cut short
        "0D000000000000000000000000000000FF",  // not zlib at all
        "FFFFFFFF789C",                        // negative length
        "00000000",                            // nothing
        "",                                    // no length at all
    };
    for (const char* hex : cases) {
        CStream s(0);
        s.FromHex(hex);
        EXPECT_EQ(ZDecompressStream(&s), nullptr) << hex;
    }
    EXPECT_EQ(ZDecompressStream(nullptr), nullptr);
}

TEST(StreamTest, InflatesAcrossManyInputAndOutputChunks) {
    std::vector<unsigned char> data(50000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>((i * 7) % 251);
    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(data.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    // Level 0 stores the data without compressing it, so the packed form stays larger than the
    // 50000 input bytes and passes 3 * 16384 = 49152.
    ASSERT_EQ(compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()), 0), Z_OK);
    ASSERT_GT(packedSize, 3u * 16384u);  // stored blocks: several input chunks

    CStream in(0);
    in.Write(packed.data(), static_cast<int64_t>(packedSize));
    in.SetPosition(0);
    CStream out(0);
    EXPECT_EQ(in.Inflate(&out), 0);
    // The position counts the bytes inflated. The size may be larger, because growth by doubling
    // can leave spare room.
    ASSERT_EQ(out.GetPosition(), 50000);
    EXPECT_EQ(std::memcmp(out.GetBuffer(), data.data(), data.size()), 0);

    in.SetPosition(0);
    CStream self(0);
    EXPECT_EQ(in.Inflate(&in), Z_STREAM_ERROR);
    EXPECT_EQ(in.Inflate(nullptr), Z_STREAM_ERROR);
}

// Points the game folder at the test data and the save folder at a fresh directory for this
// process. The strings are static because the folder lambdas capture nothing and return pointers
// into them.
class StreamFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        save_ = fs::temp_directory_path() / ("stream_save_" + std::to_string(::getpid()));
        fs::create_directories(save_);
        g_game = std::string(RUNNER_TEST_DATA) + "/stream/";
        g_save = save_.string() + "/";
        LoadSave_SetFolders(LoadSaveFolders{[] { return g_game.c_str(); }, nullptr, [] { return g_save.c_str(); }});
    }
    void TearDown() override {
        LoadSave_SetFolders(LoadSaveFolders{});
        fs::remove_all(save_);
    }
    static std::string g_game;
    static std::string g_save;
    fs::path save_;
};
std::string StreamFileTest::g_game;
std::string StreamFileTest::g_save;

// pattern.zlib: a length word and zlib.compress(bytes(i * 7 % 251 for i in
// range(100000)), 9), written by Python.
TEST_F(StreamFileTest, LoadsFilesWithASkip) {
    CStream s(0);
    s.SetPosition(3);
    ASSERT_TRUE(s.LoadFile("pattern.zlib", 0));
    EXPECT_EQ(s.GetSize(), 717);
    EXPECT_EQ(s.GetPosition(), 3);  // kept
    s.SetPosition(0);
    CStream* out = ZDecompressStream(&s);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetSize(), 100000);
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ(out->GetBuffer()[i], (i * 7) % 251) << i;
    delete out;

    // Skipping the 4-byte length word leaves 717 - 4 = 713 bytes of plain zlib data, which Inflate
    // can take directly.
    ASSERT_TRUE(s.LoadFile("pattern.zlib", 4));
    EXPECT_EQ(s.GetSize(), 713);
    s.SetPosition(0);
    CStream raw(0);
    EXPECT_EQ(s.Inflate(&raw), 0);
    EXPECT_EQ(raw.GetPosition(), 100000);

    // A skip equal to the file size is still valid and gives an empty stream. One byte more fails,
    // as does a negative skip, and leaves no buffer.
    ASSERT_TRUE(s.LoadFile("pattern.zlib", 717));
    EXPECT_EQ(s.GetSize(), 0);
    for (int64_t skip : {int64_t{718}, int64_t{-1}, INT64_MAX}) {
        EXPECT_FALSE(s.LoadFile("pattern.zlib", skip)) << skip;
        EXPECT_EQ(s.GetSize(), 0);
        EXPECT_EQ(s.GetBuffer(), nullptr);
    }
    EXPECT_FALSE(s.LoadFile("missing.bin", 0));
    EXPECT_FALSE(s.LoadFile(nullptr, 0));

    // The save area is looked at first.
    std::ofstream(save_ / "pattern.zlib", std::ios::binary) << "saved";
    // The temporary ofstream closes at the end of its statement, so the text is on disk before
    // this load.
    ASSERT_TRUE(s.LoadFile("pattern.zlib", 1));
    EXPECT_EQ(Bytes(s), "aved");
}

TEST(StreamTest, UnscrambleIsAByteSubstitutionOverTheRange) {
    CStream s(0);
    for (int i = 0; i < 256; ++i) {
        auto b = static_cast<unsigned char>(i);
        s.Write(&b, 1);
    }
    // With a start and count of 0 the whole stream is changed. 256 distinct results from 256
    // distinct bytes show that no two values share an image.
    s.Unscramble(0x12345678, 0, 0);
    std::set<int> seen(s.GetBuffer(), s.GetBuffer() + 256);
    EXPECT_EQ(seen.size(), 256u);
    int moved = 0;
    for (int i = 0; i < 256; ++i)
        moved += s.GetBuffer()[i] != i;
    EXPECT_GT(moved, 128);

    CStream other(0);
    other.FromHex("000000000000");
    // Start 2 and count 2 touch bytes 2 and 3 only. Equal bytes under the same key get the same
    // image wherever they stand, which the later calls rely on.
    other.Unscramble(0x12345678, 2, 2);
    unsigned char image = other.GetBuffer()[2];
    EXPECT_EQ(other.GetBuffer()[3], image);
    EXPECT_EQ(other.GetBuffer()[0], 0);
    EXPECT_EQ(other.GetBuffer()[1], 0);
    EXPECT_EQ(other.GetBuffer()[4], 0);
    other.Unscramble(0x12345678, 4, -1);  // to the end
    EXPECT_EQ(other.GetBuffer()[4], image);
    EXPECT_EQ(other.GetBuffer()[5], image);
    other.Unscramble(0x12345678, 6, 10);  // past the end: nothing
    other.Unscramble(0x12345678, -3, 1);  // a negative start counts from 0
    EXPECT_EQ(other.GetBuffer()[0], image);
    EXPECT_EQ(other.GetBuffer()[1], 0);

    CStream a(0), b(0);
    a.FromHex("00");
    b.FromHex("00");
    a.Unscramble(1, 0, 0);
    b.Unscramble(2, 0, 0);
    EXPECT_NE(a.GetBuffer()[0], b.GetBuffer()[0]);
}

}  // namespace
