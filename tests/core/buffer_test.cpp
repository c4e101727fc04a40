/*
 * Checks the buffer classes against fixed expected bytes, return codes, positions and used sizes.
 * Each test builds small buffers on the stack, drives them with numbers from Real or strings from
 * Text, and inspects the result through Hex, Data or an Out value. Kind and alignment decide much
 * of the outcome: a fixed buffer stops at its end, a growing one enlarges, a wrapping one
 * continues at offset 0. Typed reads and writes share the buffer's position, so many tests seek
 * back before reading. The surface test also installs a fake graphics layer and removes it again
 * before the fake goes out of scope.
 */
#include "data/buffer/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/buffer/buffer_graphics.h"
#include "core/memory_manager.h"
#include "script/value_text.h"

namespace {

// Numbers made here are dropped without a release, unlike the strings held by Text.
RValue Real(double d) {
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}

// A string value that releases itself.
struct Text {
    // Copying is deleted below because two copies would release the same string twice.
    explicit Text(const char* text) { RValue_InitString(&value, text); }
    ~Text() { RValue_Release(&value); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    RValue value;
};

// Receives results. It starts as undefined so that a read always gets an initialised value, and
// whatever it holds last is released at the end of the scope.
struct Out {
    Out() { RValue_InitUndefined(&value); }
    ~Out() { RValue_Release(&value); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    // Gives "" for a non-string and for a null string pointer too, so an expected "" does not
    // prove that a string came back.
    std::string Str() const {
        return value.Kind() == VALUE_STRING && value.pRefString->m_pString ? value.pRefString->m_pString : "";
    }
    RValue value;
};

// Prints bytes in memory order, so the u16 0x0201 shows as "0102". It reads Data directly, so from
// + count must stay within the buffer.
std::string Hex(const IBuffer& b, int32_t from, int32_t count) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int32_t i = from; i < from + count; ++i) {
        out += digits[b.Data()[i] >> 4];
        out += digits[b.Data()[i] & 15];
    }
    return out;
}

// Writes through Data, which moves neither the position nor the used size. Byte i is i * 7 mod
// 256: bytes 0 to 3 are 00 07 0e 15, and byte 40 is 280 - 256 = 24.
void FillPattern(IBuffer& b) {
    for (int32_t i = 0; i < b.Size(); ++i)
        b.Data()[i] = static_cast<uint8_t>(i * 7);
}

TEST(Buffer, AlignmentRoundsUpToAPowerOfTwoAtMost1024) {
    // Pairs of requested and resulting alignment: 0 becomes 1, 300 goes up to 512, and 2000 is
    // held at 1024.
    const int32_t cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {300, 512}, {600, 1024}, {2000, 1024}};
    for (const auto& c : cases) {
        Buffer_Standard b(10, eBuffer_Fixed, c[0]);
        EXPECT_EQ(b.Alignment(), c[1]) << c[0];
        // The storage address itself must be a multiple of the alignment, not only the offsets
        // inside it.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Data()) % static_cast<uintptr_t>(c[1]), 0u) << c[0];
        EXPECT_EQ(b.Size(), 10);
    }
}

// Known bytes from Python's struct module (little-endian forms).
TEST(Buffer, EveryTypeWritesItsLittleEndianBytes) {
    struct Case {
        int type;
        double value;
        const char* hex;
    };
    // Integers drop the fraction and keep the low bytes: 300 is 0x12c and leaves 2c, 70000.7
    // becomes 0x11170 and leaves 70 11. 3000000000 does not fit an s32 and gives the minimum,
    // 0x80000000. 1e39 is too large for a float and becomes infinity. A bool is 1 only above 0.5.
    // A u64 takes the bit pattern of the double, so 5.0 gives 0x4014000000000000 and not the
    // integer 5.
    const Case cases[] = {
        {eBuffer_U8, 300, "2c"},
        {eBuffer_U8, -1, "ff"},
        {eBuffer_U8, 1e10, "00"},  // beyond 32 bits: the conversion's minimum
        {eBuffer_S8, -2, "fe"},
        {eBuffer_U16, 70000.7, "7011"},
        {eBuffer_S16, -2, "feff"},
        {eBuffer_U32, 3000000000.0, "005ed0b2"},
        {eBuffer_U32, -1, "ffffffff"},
        {eBuffer_S32, -123456, "c01dfeff"},
        {eBuffer_S32, 3000000000.0, "00000080"},
        {eBuffer_F32, 1.5, "0000c03f"},
        {eBuffer_F32, 0.1, "cdcccc3d"},
        {eBuffer_F32, 1e39, "0000807f"},
        {eBuffer_F64, -2.25, "00000000000002c0"},
        {eBuffer_F64, 3.141592653589793, "182d4454fb210940"},
        {eBuffer_Bool, 0.6, "01"},
        {eBuffer_Bool, 0.5, "00"},
        {eBuffer_U64, 5.0, "0000000000001440"},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(16, eBuffer_Fixed, 1);
        RValue v = Real(c.value);
        ASSERT_EQ(b.Write(c.type, &v), 0) << c.type;
        // Two hex digits stand for one byte, so the expected text also supplies the size that the
        // type, the position and the used size must match.
        int32_t n = static_cast<int32_t>(std::strlen(c.hex) / 2);
        EXPECT_EQ(Buffer_TypeSize(c.type), n);
        EXPECT_EQ(Hex(b, 0, n), c.hex) << "type " << c.type << " value " << c.value;
        EXPECT_EQ(b.Position(), n);
        EXPECT_EQ(b.UsedSize(), n);
    }
}

TEST(Buffer, StringAndTextBytes) {
    Buffer_Standard b(16, eBuffer_Fixed, 1);
    Text hi("hi");
    // A string is followed by a zero byte and a text is not: 68 69 00, then 68 69, five bytes in
    // all.
    ASSERT_EQ(b.Write(eBuffer_String, &hi.value), 0);
    ASSERT_EQ(b.Write(eBuffer_Text, &hi.value), 0);
    EXPECT_EQ(Hex(b, 0, 5), "6869006869");
    EXPECT_EQ(b.Position(), 5);
    // A number written as a string, a half float and the type codes 0 and 14 are all refused with
    // -1, and the position must stay at 5.
    RValue r = Real(1);
    EXPECT_EQ(b.Write(eBuffer_String, &r), -1);
    EXPECT_EQ(b.Write(eBuffer_F16, &r), -1);
    EXPECT_EQ(b.Write(0, &r), -1);
    EXPECT_EQ(b.Write(14, &r), -1);
    EXPECT_EQ(b.Position(), 5);
}

TEST(Buffer, ReadsGiveBackWhatTheBytesHold) {
    struct Case {
        int type;
        std::vector<uint8_t> bytes;
        double value;
    };
    // A bool byte comes back as stored, so 2 stays 2. The f32 nearest to 0.1 widens to
    // 0.10000000149011612, which is why the comparison can be exact. The u64 bytes are again those
    // of the double 5.0.
    const Case cases[] = {
        {eBuffer_U8, {0xff}, 255},
        {eBuffer_S8, {0xff}, -1},
        {eBuffer_Bool, {0x02}, 2},
        {eBuffer_U16, {0x11, 0x70}, 28689},
        {eBuffer_S16, {0xfe, 0xff}, -2},
        {eBuffer_U32, {0x00, 0x5e, 0xd0, 0xb2}, 3000000000.0},
        {eBuffer_S32, {0xc0, 0x1d, 0xfe, 0xff}, -123456},
        {eBuffer_F32, {0xcd, 0xcc, 0xcc, 0x3d}, 0.10000000149011612},
        {eBuffer_F64, {0x18, 0x2d, 0x44, 0x54, 0xfb, 0x21, 0x09, 0x40}, 3.141592653589793},
        {eBuffer_U64, {0, 0, 0, 0, 0, 0, 0x14, 0x40}, 5.0},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(8, eBuffer_Fixed, 1);
        // Placed without a Write, so the used size does not cover these bytes. Numeric reads are
        // bounded by the full size instead.
        std::memcpy(b.Data(), c.bytes.data(), c.bytes.size());
        Out out;
        ASSERT_EQ(b.Read(c.type, &out.value), 0) << c.type;
        EXPECT_EQ(out.value.Kind(), VALUE_REAL);
        EXPECT_EQ(out.value.val, c.value) << c.type;
        EXPECT_EQ(b.Position(), static_cast<int32_t>(c.bytes.size()));
    }
}

TEST(Buffer, RoundTripsOf32And64BitValues) {
    Buffer_Standard b(16, eBuffer_Grow, 1);
    // 3000000000 is above the largest signed 32-bit value, so a signed step on the way in or out
    // would show up as a different number.
    RValue big = Real(3000000000.0);
    RValue five = Real(5.0);
    ASSERT_EQ(b.Write(eBuffer_U32, &big), 0);
    ASSERT_EQ(b.Write(eBuffer_U64, &five), 0);
    b.Seek(0, 0);
    Out a, c;
    b.Read(eBuffer_U32, &a.value);
    b.Read(eBuffer_U64, &c.value);
    EXPECT_EQ(a.value.val, 3000000000.0);
    EXPECT_EQ(c.value.val, 5.0);
}

TEST(Buffer, FixedBufferRefusesTheFifthByte) {
    Buffer_Standard b(4, eBuffer_Fixed, 1);
    for (int i = 0; i < 4; ++i) {
        RValue v = Real(i);
        EXPECT_EQ(b.Write(eBuffer_U8, &v), 0);
    }
    RValue v = Real(9);
    // A full fixed buffer answers -2 and leaves the position at the end.
    EXPECT_EQ(b.Write(eBuffer_U8, &v), -2);
    EXPECT_EQ(b.Position(), 4);
}

TEST(Buffer, AlignmentPlacesTheNextValue) {
    Buffer_Standard b(8, eBuffer_Fixed, 4);
    RValue one = Real(1), two = Real(2);
    b.Write(eBuffer_U8, &one);
    b.Write(eBuffer_U16, &two);
    // The u8 takes offset 0. Position 1 is then rounded up to 4 for the u16, and the skipped bytes
    // 1 to 3 are zero. The padding counts towards the used size: 4 + 2 = 6.
    EXPECT_EQ(Hex(b, 0, 6), "010000000200");
    EXPECT_EQ(b.UsedSize(), 6);
    EXPECT_EQ(b.Position(), 6);
}

TEST(Buffer, GrowBufferDoubles) {
    Buffer_Standard b(2, eBuffer_Grow, 1);
    RValue d = Real(1.0);
    ASSERT_EQ(b.Write(eBuffer_F64, &d), 0);
    // Eight bytes are needed, so 2 doubles to 4 and then 8. The ninth byte doubles it again to 16,
    // while the used size is only 9.
    EXPECT_EQ(b.Size(), 8);
    ASSERT_EQ(b.Write(eBuffer_U8, &d), 0);
    EXPECT_EQ(b.Size(), 16);
    EXPECT_EQ(b.Data()[8], 1);
    EXPECT_EQ(b.UsedSize(), 9);
}

TEST(Buffer, WrapBufferContinuesAtTheStart) {
    Buffer_Standard b(4, eBuffer_Wrap, 1);
    b.Seek(0, 3);
    RValue v = Real(0xBBAA);
    ASSERT_EQ(b.Write(eBuffer_U16, &v), 0);
    // The low byte goes to the last offset and the high byte to offset 0, which leaves the
    // position at 1. The read below has to join them the same way.
    EXPECT_EQ(b.Data()[3], 0xAA);
    EXPECT_EQ(b.Data()[0], 0xBB);
    EXPECT_EQ(b.Position(), 1);
    b.Seek(0, 3);
    Out out;
    ASSERT_EQ(b.Read(eBuffer_U16, &out.value), 0);
    EXPECT_EQ(out.value.val, 0xBBAA);
    EXPECT_EQ(b.Position(), 1);
}

// Alignment counts on the stream, so the phase carries it across laps.
TEST(Buffer, WrapPhaseKeepsAlignmentAcrossLaps) {
    Buffer_Standard b(6, eBuffer_Wrap, 4);
    RValue v = Real(0x11223344);
    // Position plus phase gives the aligned place in the stream. The second u32 passes the end, so
    // the phase becomes (0 + 6) mod 4 = 2. For the u16, 3 + 2 = 5 rounds up to 8, which is
    // position 6, so it wraps to 0 and the phase becomes (2 + 6) mod 4 = 0.
    const struct {
        int type;
        int32_t position;
        int32_t phase;
    } steps[] = {{eBuffer_U32, 4, 0}, {eBuffer_U32, 2, 2}, {eBuffer_U8, 3, 2}, {eBuffer_U16, 2, 0}};
    for (const auto& s : steps) {
        ASSERT_EQ(b.Write(s.type, &v), 0);
        EXPECT_EQ(b.Position(), s.position);
        EXPECT_EQ(b.WrapPhase(), s.phase);
    }
    // The second u32 went to 4, 5, 0, 1; the u8 to 2; the u16 to 0, 1.
    EXPECT_EQ(Hex(b, 0, 6), "443344114433");
    // One step back over the start subtracts the size (mod the alignment) from the phase.
    b.Seek(1, -4);
    // Position 2 - 4 = -2 becomes 4, and the phase (0 - 6) mod 4 becomes 2.
    EXPECT_EQ(b.Position(), 4);
    EXPECT_EQ(b.WrapPhase(), 2);
}

TEST(Buffer, ReadPastTheEndGivesMinusThree) {
    Buffer_Standard b(4, eBuffer_Fixed, 1);
    b.Seek(0, 2);
    Out out;
    // Only two of the four bytes are left. The call returns -1, the value itself becomes -3, and
    // the position does not move.
    EXPECT_EQ(b.Read(eBuffer_U32, &out.value), -1);
    EXPECT_EQ(out.value.val, -3.0);
    EXPECT_EQ(b.Position(), 2);
    b.Seek(0, 4);
    EXPECT_EQ(b.Read(eBuffer_U8, &out.value), -1);
    EXPECT_EQ(out.value.val, -3.0);
    // Reading the last bytes exactly leaves the position at the end, not at 0.
    b.Seek(0, 2);
    EXPECT_EQ(b.Read(eBuffer_U16, &out.value), 0);
    EXPECT_EQ(b.Position(), 4);
}

TEST(Buffer, HalfFloatIsConsumedButNotConverted) {
    Buffer_Standard b(4, eBuffer_Fixed, 1);
    Out out;
    // The read reports -1 and gives 0 but still steps over two bytes, whereas a write of this type
    // is refused without moving.
    EXPECT_EQ(b.Read(eBuffer_F16, &out.value), -1);
    EXPECT_EQ(out.value.val, 0.0);
    EXPECT_EQ(b.Position(), 2);
}

TEST(Buffer, StringsStopAtZeroOrTheUsedSize) {
    // Five bytes go into a buffer of eight, so the end of the second text can only come from the
    // used size.
    Buffer_Standard b(8, eBuffer_Fixed, 1);
    RValue bytes[] = {Real('a'), Real('b'), Real(0), Real('c'), Real('d')};
    for (RValue& v : bytes)
        b.Write(eBuffer_U8, &v);
    b.Seek(0, 0);
    Out out;
    ASSERT_EQ(b.Read(eBuffer_String, &out.value), 0);
    EXPECT_EQ(out.Str(), "ab");
    EXPECT_EQ(b.Position(), 3);
    // No zero before the used size (5): the text ends there.
    ASSERT_EQ(b.Read(eBuffer_Text, &out.value), 0);
    EXPECT_EQ(out.Str(), "cd");
    // The position moves one past the used size, just as if a terminator had been read: 3 + 2 + 1
    // = 6.
    EXPECT_EQ(b.Position(), 6);
}

TEST(Buffer, NullStringRoundTripsAsCode4) {
    Buffer_Standard b(8, eBuffer_Grow, 1);
    b.WriteString(nullptr);
    b.WriteString("xyz");
    // A null string is stored as the byte 4 and a terminator. It reads back as a one-character
    // string, not as null.
    EXPECT_EQ(Hex(b, 0, 2), "0400");
    b.Seek(0, 0);
    char* first = b.ReadString();
    char* second = b.ReadString();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "\x04");
    EXPECT_STREQ(second, "xyz");
    // ReadString hands over a block that the caller must free with the memory manager.
    MemoryManager_Free(first);
    MemoryManager_Free(second);
    // Base 2 with offset 0 is the end of the buffer, where there is nothing to read and the result
    // is null.
    b.Seek(2, 0);
    EXPECT_EQ(b.ReadString(), nullptr);
}

TEST(Buffer, SeekBases) {
    Buffer_Standard b(10, eBuffer_Fixed, 1);
    // Base 2 counts back from the end: 10 - 1 = 9. Too large an offset stops at 0, and a negative
    // one stops at the size.
    EXPECT_EQ(b.Seek(2, 1), 9);
    EXPECT_EQ(b.Seek(2, 50), 0);
    EXPECT_EQ(b.Seek(2, -3), 10);
    EXPECT_EQ(b.Seek(0, -5), 0);
    EXPECT_EQ(b.Seek(0, 4), 4);
    // Base 1 is relative to the current position, here 4 + 3. Going below the start stops at 0.
    EXPECT_EQ(b.Seek(1, 3), 7);
    EXPECT_EQ(b.Seek(1, -100), 0);
    EXPECT_EQ(b.Seek(7, 3), 0);
    Buffer_Standard w(10, eBuffer_Wrap, 1);
    // A wrapping buffer takes the result modulo its size: 23 becomes 3, then 3 - 4 = -1 becomes 9.
    EXPECT_EQ(w.Seek(1, 23), 3);
    EXPECT_EQ(w.Seek(1, -4), 9);
}

TEST(Buffer, PeekAndPoke) {
    Buffer_Standard b(4, eBuffer_Fixed, 1);
    RValue v = Real(0x0201);
    // A poke raises the used size to the end of what it wrote, 1 + 2 = 3, but leaves the position
    // alone.
    b.Poke(1, eBuffer_U16, &v);
    EXPECT_EQ(Hex(b, 0, 4), "00010200");
    EXPECT_EQ(b.UsedSize(), 3);
    EXPECT_EQ(b.Position(), 0);
    b.Poke(3, eBuffer_U16, &v);  // would pass the end: nothing
    b.Poke(-1, eBuffer_U8, &v);
    b.Poke(4, eBuffer_U8, &v);
    EXPECT_EQ(Hex(b, 0, 4), "00010200");
    EXPECT_EQ(b.Size(), 4);

    Out out;
    b.Peek(1, eBuffer_U16, &out.value);
    EXPECT_EQ(out.value.val, 0x0201);
    // out still holds 0x0201 from the peek before, so the 0 shows that a peek out of range
    // overwrites the result.
    b.Peek(3, eBuffer_U16, &out.value);
    EXPECT_EQ(out.value.val, 0);
    b.Peek(-1, eBuffer_U8, &out.value);
    EXPECT_EQ(out.value.val, 0);
    for (int type : {eBuffer_F16, eBuffer_String, eBuffer_U64, eBuffer_Text}) {
        b.Peek(0, type, &out.value);
        EXPECT_EQ(out.value.Kind(), VALUE_REAL);
        EXPECT_EQ(out.value.val, 0) << type;
    }

    Buffer_Standard w(4, eBuffer_Wrap, 1);
    w.Poke(7, eBuffer_U16, &v);  // 7 is offset 3: the high byte lands at 0
    EXPECT_EQ(Hex(w, 0, 4), "02000001");
    w.Peek(11, eBuffer_U16, &out.value);
    EXPECT_EQ(out.value.val, 0x0201);
    EXPECT_EQ(w.UsedSize(), 4);
}

TEST(Buffer, FillRepeatsTheValueAtAlignedOffsets) {
    Buffer_Standard a(8, eBuffer_Fixed, 4);
    std::memset(a.Data(), 0xEE, 8);
    RValue seven = Real(7);
    // A size of -1 means up to the end. With alignment 4 the value lands at 0 and 4, and the 0xEE
    // bytes between are overwritten with zero as padding.
    a.Fill(0, -1, eBuffer_U8, &seven);
    EXPECT_EQ(Hex(a, 0, 8), "0700000007000000");
    EXPECT_EQ(a.UsedSize(), 8);
    EXPECT_EQ(a.Position(), 0);

    Buffer_Standard b(10, eBuffer_Fixed, 1);
    std::memset(b.Data(), 0xEE, 10);
    RValue word = Real(0x04030201);
    b.Fill(0, -1, eBuffer_U32, &word);
    // Two whole u32 values fit into ten bytes. The remaining two are too few for a third and keep
    // their old content.
    EXPECT_EQ(Hex(b, 0, 10), "0102030401020304eeee");

    Buffer_Standard c(10, eBuffer_Fixed, 1);
    c.Fill(8, 50, eBuffer_U8, &seven);  // cut at the end
    c.Fill(10, 5, eBuffer_U8, &word);   // outside: nothing
    c.Fill(-1, 5, eBuffer_U8, &word);
    EXPECT_EQ(Hex(c, 0, 10), "00000000000000000707");
}

TEST(Buffer, FillAcrossTheWrap) {
    Buffer_Standard b(6, eBuffer_Wrap, 1);
    RValue v = Real(0xBBAA);
    // Six bytes from offset 4 hold three u16 values, at 4, 0 and 2.
    b.Fill(4, 6, eBuffer_U16, &v);
    EXPECT_EQ(Hex(b, 0, 6), "aabbaabbaabb");
    Buffer_Standard c(6, eBuffer_Wrap, 1);
    c.Fill(10, 3, eBuffer_U8, &v);  // 10 is offset 4: 4, 5, 0
    EXPECT_EQ(Hex(c, 0, 6), "aa000000aaaa");
}

TEST(Buffer, FillWithAnEmptyTextEnds) {
    Buffer_Standard b(4, eBuffer_Fixed, 2);
    Text empty("");
    // An empty text adds no bytes, so the fill can make no progress. It must stop by itself rather
    // than repeat forever.
    b.Fill(0, -1, eBuffer_Text, &empty.value);
    EXPECT_EQ(b.UsedSize(), 0);
}

TEST(Buffer, ResizeKeepsBytesAndResetsAPositionPastTheEnd) {
    Buffer_Standard b(8, eBuffer_Fixed, 1);
    FillPattern(b);
    // FillPattern does not raise the used size, so it is set here. Otherwise the cut from 8 to 4
    // below would not be tested.
    b.NoteWritten(8);
    b.Seek(0, 6);
    b.Resize(4);
    EXPECT_EQ(b.Size(), 4);
    // Position 6 no longer exists in four bytes, and it goes to 0 rather than to the new end.
    EXPECT_EQ(b.Position(), 0);
    EXPECT_EQ(b.UsedSize(), 4);
    EXPECT_EQ(Hex(b, 0, 4), "00070e15");
    b.Resize(6);
    // The bytes gained by enlarging are zero. A negative size below changes nothing.
    EXPECT_EQ(Hex(b, 0, 6), "00070e150000");
    b.Resize(-1);
    EXPECT_EQ(b.Size(), 6);
}

// Expected digests from Python's hashlib over bytes i*7 mod 256.
TEST(Buffer, DigestsOfRanges) {
    Buffer_Standard fixed(100, eBuffer_Fixed, 1);
    Buffer_Standard wrap(100, eBuffer_Wrap, 1);
    FillPattern(fixed);
    FillPattern(wrap);
    struct Case {
        IBuffer* buffer;
        int32_t offset, size;
        const char* md5;
        const char* sha1;
    };
    // A range on the fixed buffer is cut at the end. On the wrapping one it runs on: offset 195 is
    // 95, and 250 bytes are 95 to 99, two full laps, then 0 to 44. A size of 0 gives the digest of
    // empty input.
    const Case cases[] = {
        {&fixed, 0, -1, "109febc79b8e9e79d686d0773cf44fa0", "299c5db7866954572c6320d9e1a0f925ef3c4b21"},
        {&fixed, 10, 20, "f6097754d4a7a7d9640cc3e7cb78f908", "d5939344bea1831e40077da39b69e937fc0e61ef"},
        {&fixed, 90, 50, "4ee1e712e6f1dfce9ab1e0c79ae4ae6e", "f0d6c2ad828b4d271dea9b0bfaf5a7161bc1db91"},
        {&fixed, 0, 0, "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {&wrap, 90, 20, "c52d0e42458a38727146a1e7ff33fb58", "57899e04e5e99cad256253f75f2e49e4d4166243"},
        {&wrap, 195, 250, "578ceee2cd75fedb11950440e66e09e2", "3cc38e5f9184523929c3213d5c19bf4fb7e848f5"},
    };
    for (const Case& c : cases) {
        Out md5, sha1;
        c.buffer->MD5(&md5.value, c.offset, c.size);
        c.buffer->SHA1(&sha1.value, c.offset, c.size);
        EXPECT_EQ(md5.Str(), c.md5) << c.offset << "," << c.size;
        EXPECT_EQ(sha1.Str(), c.sha1) << c.offset << "," << c.size;
    }
    // A negative offset is clamped to 0 on a buffer that does not wrap.
    Out clamped, fromZero;
    fixed.MD5(&clamped.value, -5, 20);
    fixed.MD5(&fromZero.value, 0, 20);
    EXPECT_EQ(clamped.Str(), fromZero.Str());

    Buffer_Standard empty;
    Out e;
    empty.MD5(&e.value, 0, -1);
    EXPECT_EQ(e.Str(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Buffer, Base64EncodeOfARange) {
    Buffer_Standard b(100, eBuffer_Fixed, 1);
    FillPattern(b);
    Out out;
    b.Base64Encode(&out.value, 10, 20);
    // Twenty bytes are six groups of three and two left over, hence 28 characters with one padding
    // sign.
    EXPECT_EQ(out.Str(), "Rk1UW2JpcHd+hYyTmqGor7a9xMs=");
    Buffer_Standard empty;
    empty.Base64Encode(&out.value, 0, -1);
    EXPECT_EQ(out.Str(), "");
}

TEST(Buffer, Base64DecodeWritesOnlyTheDecodedBytes) {
    Buffer_Standard b;
    // The buffer starts out empty and is enlarged to the three decoded bytes.
    ASSERT_TRUE(b.Base64Decode("QUJD", 0, -1));
    EXPECT_EQ(b.Size(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.Data()), 3), "ABC");

    Buffer_Standard fixed(6, eBuffer_Fixed, 1);
    std::memset(fixed.Data(), '.', 6);
    fixed.Base64Decode("aGk=", 2, -1);
    // Four characters with one padding sign decode to two bytes, so the dots on both sides must
    // survive.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fixed.Data()), 6), "..hi..");

    Buffer_Standard round;
    round.Base64Decode("aGVsbG8gd29ybGQh", 0, -1);
    Out out;
    round.Base64Encode(&out.value, 0, -1);
    EXPECT_EQ(out.Str(), "aGVsbG8gd29ybGQh");
}

TEST(Buffer, CopyFromMemoryRules) {
    const uint8_t source[] = {1, 2, 3, 4, 5, 6};
    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    fixed.Seek(0, 1);
    // Arguments after the source block are its size, the source offset, the count, the destination
    // offset, then flags for growing, wrapping the destination and wrapping the source. Five bytes
    // remain from offset 1 but only two fit. The result is the destination offset after the last
    // byte, 4.
    EXPECT_EQ(Buffer_CopyFromMemory(&fixed, source, 6, 1, -1, 2, false, false, false), 4);
    EXPECT_EQ(Hex(fixed, 0, 4), "00000203");
    EXPECT_EQ(fixed.UsedSize(), 4);
    EXPECT_EQ(fixed.Position(), 1);
    // Three refusals with -1: a destination offset at the end without growing, an empty source,
    // and no destination.
    EXPECT_EQ(Buffer_CopyFromMemory(&fixed, source, 6, 0, 2, 4, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyFromMemory(&fixed, source, 0, 0, 2, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyFromMemory(nullptr, source, 6, 0, 2, 0, false, false, false), -1);

    Buffer_Standard grow(2, eBuffer_Grow, 1);
    EXPECT_EQ(Buffer_CopyFromMemory(&grow, source, 6, 0, -1, 3, true, false, false), 9);
    EXPECT_EQ(grow.Size(), 9);
    EXPECT_EQ(Hex(grow, 0, 9), "000000010203040506");

    // Source and destination both wrap: pieces continue at 0 on either side.
    Buffer_Standard wrap(4, eBuffer_Wrap, 1);
    // Source offsets 4, 5, 0, 1, 2 go to destination offsets 2, 3, 0, 1, 2. The value 3 therefore
    // replaces the 5 written first, and the copy ends at offset 3.
    EXPECT_EQ(Buffer_CopyFromMemory(&wrap, source, 6, 4, 5, 6, false, true, true), 3);
    EXPECT_EQ(Hex(wrap, 0, 4), "01020306");

    // Several laps into a wrapping destination: the last lap is what stays.
    const uint8_t ten[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Buffer_Standard laps(4, eBuffer_Wrap, 1);
    EXPECT_EQ(Buffer_CopyFromMemory(&laps, ten, 10, 0, -1, 1, false, true, false), 3);
    EXPECT_EQ(Hex(laps, 0, 4), "07080906");
    // Only the last four bytes can remain, whatever the count. The final one has index 2000000000:
    // it comes from source offset (8 + 2000000000) mod 10 = 8 and lands at 0, so the next offset
    // is 1.
    EXPECT_EQ(Buffer_CopyFromMemory(&laps, ten, 10, 8, 2000000001, 0, false, true, true), 1);
    EXPECT_EQ(Hex(laps, 0, 4), "08050607");
}

TEST(Buffer, CopyRegionBetweenBlocks) {
    const uint8_t source[] = {1, 2, 3, 4};
    uint8_t dest[3] = {};
    // Source offsets 3, 0, 1 go to destination offsets 2, 0, 1, and the end is (2 + 3) mod 3 = 2.
    EXPECT_EQ(Buffer_CopyRegion(dest, 3, source, 4, 3, 3, 2, true, true), 2);
    EXPECT_EQ(dest[2], 4);
    EXPECT_EQ(dest[0], 1);
    EXPECT_EQ(dest[1], 2);
    EXPECT_EQ(Buffer_CopyRegion(dest, 3, source, 4, 0, 4, 3, false, false), -1);
}

TEST(Buffer, CopyBetweenBuffersAcrossTheWrap) {
    Buffer_Standard source(6, eBuffer_Wrap, 1);
    FillPattern(source);
    Buffer_Standard dest(4, eBuffer_Wrap, 1);
    source.Copy(4, 5, &dest, 3);  // 1c 23 00 07 0e -> dest 3, 0, 1, 2, 3
    // The 1c placed at offset 3 first is overwritten by the fifth byte, 0e.
    EXPECT_EQ(Hex(dest, 0, 4), "2300070e");

    Buffer_Standard empty(0, eBuffer_Fixed, 1);
    source.Copy(0, 2, &empty, 0);  // an empty destination grows
    EXPECT_EQ(empty.Size(), 2);
}

TEST(Buffer, CopyIntoItselfSurvivesGrowth) {
    Buffer_Standard b(4, eBuffer_Grow, 1);
    FillPattern(b);
    // Source and target overlap at bytes 2 and 3, and the storage has to grow during the copy. The
    // original four bytes must arrive: a plain forward copy would give 00 07 00 07 00 07.
    b.Copy(0, 4, &b, 2);
    EXPECT_EQ(b.Size(), 6);
    EXPECT_EQ(Hex(b, 0, 6), "000700070e15");
}

TEST(Buffer, RawBytesByKind) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    Buffer_Standard grow(2, eBuffer_Grow, 1);
    grow.Seek(0, 1);
    EXPECT_EQ(grow.WriteBytes(bytes, 1, 5), 5);
    // Raw writes grow to exactly what is needed, 1 + 5 = 6, where typed writes double the size.
    EXPECT_EQ(grow.Size(), 6);
    EXPECT_EQ(grow.Position(), 6);

    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    fixed.Seek(0, 2);
    EXPECT_EQ(fixed.WriteBytes(bytes, 1, 5), 2);
    EXPECT_EQ(fixed.WriteBytes(bytes, 1, 5), 0);
    EXPECT_EQ(fixed.WriteBytes(bytes, -1, 5), 0);

    Buffer_Standard wrap(4, eBuffer_Wrap, 1);
    wrap.Seek(0, 3);
    EXPECT_EQ(wrap.WriteBytes(bytes, 1, 5), 5);
    // The first byte goes to offset 3 and is replaced by the fifth after a full lap. The return
    // value still counts all five.
    EXPECT_EQ(Hex(wrap, 0, 4), "02030405");
    EXPECT_EQ(wrap.Position(), 0);

    uint8_t out[8] = {};
    wrap.Seek(0, 2);
    // Three elements of two bytes return 6, so the result counts bytes, not elements.
    EXPECT_EQ(wrap.ReadBytes(out, 2, 3), 6);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(out[5], 5);
    fixed.Seek(0, 3);
    EXPECT_EQ(fixed.ReadBytes(out, 1, 8), 1);
    EXPECT_EQ(fixed.ReadBytes(out, 1, 8), 0);
}

TEST(Buffer, ExtractRangeClamps) {
    Buffer_Standard b(10, eBuffer_Fixed, 1);
    FillPattern(b);
    const struct {
        // A negative offset becomes 0 without shortening the length, and an offset past the end
        // becomes the last byte, so 50 gives one byte from 9.
        int32_t offset, size, start, length;
    } cases[] = {{2, 3, 2, 3}, {-4, 3, 0, 3}, {8, 100, 8, 2}, {50, 5, 9, 1}, {0, -1, 0, 10}};
    for (const auto& c : cases) {
        uint8_t* block = nullptr;
        int32_t length = -1;
        ASSERT_TRUE(b.ExtractRange(&block, &length, c.offset, c.size));
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::memcmp(block, b.Data() + c.start, static_cast<size_t>(length)), 0);
        MemoryManager_Free(block);
    }
}

TEST(Buffer, EmptyBuffersNeitherHangNorTouchMemory) {
    Buffer_Standard grow;
    RValue v = Real(7);
    // Doubling a size of 0 would stay at 0, so growth needs a starting point. One byte written
    // gives size 1.
    EXPECT_EQ(grow.Write(eBuffer_U8, &v), 0);
    EXPECT_EQ(grow.Size(), 1);

    for (int kind : {eBuffer_Wrap, eBuffer_Fixed}) {
        Buffer_Standard b(0, kind, 4);
        Out out;
        EXPECT_EQ(b.Write(eBuffer_U32, &v), -2);
        EXPECT_EQ(b.Read(eBuffer_U32, &out.value), -1);
        EXPECT_EQ(out.value.val, -3);
        // Wrapping has no size to divide by and stays at 0, while the fixed buffer accepts 0 + 5
        // although that lies past its end.
        EXPECT_EQ(b.Seek(1, 5), kind == eBuffer_Wrap ? 0 : 5);
        b.Peek(3, eBuffer_U8, &out.value);
        b.Poke(3, eBuffer_U8, &v);
        b.Fill(0, 10, eBuffer_U8, &v);
        EXPECT_EQ(b.WriteBytes("ab", 1, 2), 0);
        EXPECT_EQ(b.Size(), 0);
    }
}

TEST(Buffer, FastBufferHandlesBytesOnly) {
    Buffer_Fast b(2, eBuffer_Fast, 4);
    RValue v = Real(300);
    // Any type but u8 is refused with -4. The alignment of 4 has no effect, since two single bytes
    // fill the two-byte buffer.
    EXPECT_EQ(b.Write(eBuffer_U16, &v), -4);
    EXPECT_EQ(b.Write(eBuffer_U8, &v), 0);
    EXPECT_EQ(b.Write(eBuffer_U8, &v), 0);
    EXPECT_EQ(b.Write(eBuffer_U8, &v), -2);
    // 300 - 256 = 44. The used size stays 0 because byte writes on this kind do not track it.
    EXPECT_EQ(b.Data()[0], 44);
    EXPECT_EQ(b.UsedSize(), 0);
    b.Seek(0, 1);
    Out out;
    EXPECT_EQ(b.Read(eBuffer_U8, &out.value), 0);
    EXPECT_EQ(out.value.val, 44);
    // The failure codes differ from the standard buffer: -2 with the value 0, instead of -1 with
    // -3.
    EXPECT_EQ(b.Read(eBuffer_U8, &out.value), -2);
    EXPECT_EQ(out.value.val, 0);
    EXPECT_EQ(b.Read(eBuffer_S8, &out.value), -4);
    b.Peek(1, eBuffer_U8, &out.value);
    EXPECT_EQ(out.value.val, 44);
    b.Peek(2, eBuffer_U8, &out.value);
    EXPECT_EQ(out.value.val, 0);
}

TEST(Buffer, WrappedMemoryCountsAsData) {
    auto* block = static_cast<char*>(MemoryManager_Alloc(6, __FILE__, __LINE__, false));
    // Copies six bytes without the literal's terminator, so "now" can only end at the used size.
    std::memcpy(block, "go\0now", 6);
    Buffer_Standard b(block, 6, eBuffer_Fixed, 1, true);
    EXPECT_EQ(b.UsedSize(), 6);
    b.Seek(0, 3);
    char* text = b.ReadString();
    EXPECT_STREQ(text, "now");
    MemoryManager_Free(text);
}

TEST(Buffer, ValueRecordsGoThroughTheTypedOperations) {
    Buffer_Standard b(4, eBuffer_Grow, 1);
    RValue array;
    RValue_InitUndefined(&array);
    Text word("word");
    RValue two = Real(2.5);
    RValue_WriteIndexed(&array, &word.value, 1);
    // The two indexes lie far apart, so both a low and a high element have to survive the trip.
    RValue_WriteIndexed(&array, &two, 32000);
    ASSERT_TRUE(RValue_WriteToBuffer(&array, &b));
    b.Seek(0, 0);
    RValue back;
    RValue_InitUndefined(&back);
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    ASSERT_EQ(back.Kind(), VALUE_ARRAY);
    RValue element;
    RValue_InitUndefined(&element);
    ASSERT_TRUE(RValue_ReadIndexed(&element, &back, 1));
    EXPECT_EQ(element.Kind(), VALUE_STRING);
    EXPECT_STREQ(element.pRefString->m_pString, "word");
    // Released by hand before the next element is read into the same variable, as a plain RValue
    // does not clean up after itself.
    RValue_Release(&element);
    ASSERT_TRUE(RValue_ReadIndexed(&element, &back, 32000));
    EXPECT_EQ(element.val, 2.5);
    RValue_Release(&element);
    RValue_Release(&back);
    RValue_Release(&array);
    EXPECT_EQ(b.BytesLeft(), b.Size() - b.Position());
}

// Surfaces come from the graphics layer; a fake stands in here.
class FakeGraphics : public IBufferGraphics {
public:
    int32_t width = 2, height = 2;
    std::vector<uint32_t> pixels{0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    std::vector<uint32_t> written;
    bool Surface_Exists(int32_t surface) override { return surface == 3; }
    int32_t Surface_GetWidth(int32_t) override { return width; }
    int32_t Surface_GetHeight(int32_t) override { return height; }
    // Copies all the pixels, so the caller must supply room for width x height values of four
    // bytes.
    bool Surface_ReadPixels(int32_t, uint32_t* out) override {
        std::memcpy(out, pixels.data(), pixels.size() * 4);
        return true;
    }
    bool Surface_WritePixels(int32_t, const uint32_t* in) override {
        written.assign(in, in + width * height);
        return true;
    }
    bool VertexBuffer_Get(int32_t, BufferVertexSource*) override { return false; }
};

TEST(Buffer, SurfaceRowsWithARowGap) {
    FakeGraphics graphics;
    // The installed pointer refers to a local object, so it has to be cleared before this test
    // returns.
    BufferGraphics_Install(&graphics);
    Buffer_Standard b(22, eBuffer_Fixed, 1);
    b.GetSurface(3, 0, 2, 4);  // needs 2 + 1 x 12 + 8 = 22 bytes
    // Each pixel appears low byte first. The four zero bytes after the first row are the gap, and
    // none follows the last row.
    EXPECT_EQ(Hex(b, 0, 22), "0000443322118877665500000000ccbbaa9900ffeedd");
    Buffer_Standard small(21, eBuffer_Fixed, 1);
    // Three calls that must write nothing: one byte too few, a negative offset, and a surface that
    // does not exist.
    small.GetSurface(3, 0, 2, 4);
    small.GetSurface(3, 0, -1, 0);
    small.GetSurface(4, 0, 0, 0);
    EXPECT_EQ(small.UsedSize(), 0);

    b.SetSurface(3, 2, 99);  // packed, the gap not used
    ASSERT_EQ(graphics.written.size(), 4u);
    EXPECT_EQ(graphics.written[0], 0x11223344u);
    EXPECT_EQ(graphics.written[1], 0x55667788u);
    // The third pixel is taken from bytes 10 to 13, which are the gap left by GetSurface, so it is
    // 0.
    EXPECT_EQ(graphics.written[2], 0x00000000u);
    // Emptied first, so that anything found afterwards can only come from the next call.
    graphics.written.clear();
    b.SetSurface(3, 7, 0);  // 7 + 16 > 22
    EXPECT_TRUE(graphics.written.empty());
    BufferGraphics_Install(nullptr);
}

}  // namespace
