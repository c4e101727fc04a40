// Known answers come from RFC 1321, RFC 3174 and Python's zlib and hashlib
// (the engine's CRC is zlib.crc32(data) ^ 0xFFFFFFFF).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/md5.h"
#include "core/sha1.h"

namespace {

// The calls must come in this order, because the text is made from the digest that MD5_Final
// leaves in the context. The buffer holds 32 hex digits and a terminator.
std::string Md5Text(const void* data, size_t length) {
    MD5Context context;
    MD5_Init(&context);
    MD5_Update(&context, data, length);
    MD5_Final(&context);
    char text[33];
    MD5_DigestText(&context, text);
    return text;
}

std::string Md5Text(const std::string& s) {
    return Md5Text(s.data(), s.size());
}

std::string Sha1Text(const void* data, size_t length) {
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, data, length);
    // SHA1_Result does the padding and reports success with 1, so it has to come before the text
    // is made. EXPECT is used because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(SHA1_Result(&context), 1);
    char text[41];
    SHA1_DigestText(&context, text);
    return text;
}

std::string Sha1Text(const std::string& s) {
    return Sha1Text(s.data(), s.size());
}

// Gives 3, 10, 17 and so on, modulo 256. As 7 is odd, a value comes back only after 256 bytes, so
// the 64-byte blocks next to each other differ and a lost or swapped block changes the digest.
std::vector<unsigned char> Pattern(size_t n) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

TEST(Crc32, StringKnownAnswers) {
    CRC32_Init();
    struct Case {
        const char* text;
        uint32_t crc;
    };
    // The values are complements of the usual CRC-32. For "abc" that is 0x352441C2, which becomes
    // 0xCADBBE3D here.
    const Case cases[] = {
        {"abc", 0xCADBBE3Du},
        {"a", 0x174841BCu},
        {"hello world", 0xF2B5EE7Au},
        {"The quick brown fox jumps over the lazy dog", 0xBEB05CC6u},
        {"\xc3\xa9t\xc3\xa9", 0xBB2E932Bu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRC32_String(c.text), c.crc) << c.text;
        EXPECT_EQ(CRC32_Block(c.text, static_cast<int>(std::strlen(c.text))), c.crc) << c.text;
    }
}

// A null pointer, an empty text and a zero or negative length all return the untouched start
// value, so a caller can't tell them apart by the result.
TEST(Crc32, NothingToHashGivesTheStartValue) {
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_String(""), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Block("abc", 0), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Block("abc", -5), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Block(nullptr, 3), 0xFFFFFFFFu);
}

TEST(Crc32, BlockIsTheComplementOfZlibsCrc) {
    // The seed is fixed, and the standard defines this generator's output exactly, so the data is
    // the same on each run.
    std::mt19937 rng(1234);
    std::vector<unsigned char> data(4096);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng());
    for (int length : {1, 2, 7, 8, 9, 63, 64, 255, 1000, 4096}) {
        // uLong can be 64 bits wide. The mask flips only the low 32, which keeps the later
        // narrowing exact.
        const uLong expected = crc32(0L, data.data(), static_cast<uInt>(length)) ^ 0xFFFFFFFFul;
        EXPECT_EQ(CRC32_Block(data.data(), length), static_cast<uint32_t>(expected)) << length;
    }
}

TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    // The last two inputs are 62 and 80 bytes long. The first leaves no room for its padding in
    // one 64-byte block, and the second fills a block and runs into another.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Md5Text(c.text), c.digest) << c.text;
}

TEST(Sha1, Rfc3174Suite) {
    EXPECT_EQ(Sha1Text(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Text("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");

    // Tests 3 and 4 feed the same text repeatedly, as the RFC's driver does.
    SHA1Context context;
    SHA1_Reset(&context);
    const std::string thousand(1000, 'a');
    // A million letters in all. 1000 bytes are 15 blocks and 40 bytes over, so the context must
    // carry a partial block from call to call.
    for (int i = 0; i < 1000; ++i)
        SHA1_Input(&context, thousand.data(), thousand.size());
    ASSERT_EQ(SHA1_Result(&context), 1);
    char text[41];
    SHA1_DigestText(&context, text);
    EXPECT_STREQ(text, "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // The first state word equals the first eight hex digits, so words are written with the high
    // byte first.
    EXPECT_EQ(context.intermediateHash[0], 0x34AA973Cu);

    // A reset makes a finished context usable again.
    SHA1_Reset(&context);
    const char* eight = "0123456701234567012345670123456701234567012345670123456701234567";
    // Each call supplies exactly one 64-byte block, so no partial block is ever left over.
    for (int i = 0; i < 10; ++i)
        SHA1_Input(&context, eight, 64);
    ASSERT_EQ(SHA1_Result(&context), 1);
    SHA1_DigestText(&context, text);
    EXPECT_STREQ(text, "dea356a2cddd90c7a7ecedc5ebb563934f460452");
}

// Lengths around the padding boundaries (55/56 bytes, whole blocks), fed in
// one piece and in uneven pieces.
TEST(Digests, PaddingBoundariesAndPieceSizes) {
    struct Case {
        size_t length;
        const char* md5;
        const char* sha1;
        uint32_t crc;
    };
    // Padding takes one marker byte and eight length bytes. 55 + 9 = 64 just fits one block, while
    // 56 needs a second. 119 and 120 are the same pair one block later.
    const Case cases[] = {
        {1, "8666683506aacd900bbd5a74ac4edf68", "9842926af7ca0a8cca12604f945414f07b01e13d", 0xB4F441C8u},
        {55, "52c0e574e1198de5fe3f8f11440dcb1b", "ddf57317ef34bfee3b6df83d359098930eb278bc", 0xCF36BBEDu},
        {56, "46c9907fc908ee68b1e7b8e71286a518", "a0d492bb0fc889d0eca3bc137066ab6f4f74f369", 0x34A1EF47u},
        {57, "1c805dd236c35cab25fcb1bc73802c51", "11a02dcf95859677a62e75024067c22b165d890f", 0x92E62F74u},
        {63, "a62f6d59e837867693f042f5b8f5a236", "c55856749bef509bdfe6bfebfc7bf4e793e82132", 0x48CAF3D5u},
        {64, "7160b8fb5e9e4023d549c3971fbaeead", "bede92be29c3874e1b54ddc77988d606fc857a8e", 0x3426130Fu},
        {65, "70bd662e7aefbda85a0f7244167b7897", "b05a80522b053d6dc7e0a517d0e70212c7dad11f", 0x92E6A888u},
        {119, "e84905d4214f4d1ca56c2cdcc152b143", "504e27376a6e0f0dba8295b85cb25dc4dfa17d23", 0x026978FCu},
        {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc", "82134b02fb3f702491be9bed581eeab59334acb2", 0xC5B852C6u},
        {128, "10b2da1a82f16d99a81a7203fe9f02cb", "a09133e6730ffe899efb70204cb5646cd5dc24ee", 0x42A2D1FEu},
        {1000, "10046f077f2082ac19676b8079f1cb1a", "4231a8a50a10fa9758db8ec71fdef855b751048a", 0xE843D5B9u},
    };
    for (const Case& c : cases) {
        const auto data = Pattern(c.length);
        EXPECT_EQ(Md5Text(data.data(), data.size()), c.md5) << c.length;
        EXPECT_EQ(Sha1Text(data.data(), data.size()), c.sha1) << c.length;
        EXPECT_EQ(CRC32_Block(data.data(), static_cast<int>(data.size())), c.crc) << c.length;

        // 63 and 65 lie on either side of the block size: the first keeps leaving a gap to fill,
        // the second completes a block and has bytes over. 1 and 3 build blocks up slowly.
        for (size_t piece : {size_t{1}, size_t{3}, size_t{63}, size_t{65}}) {
            MD5Context md5;
            SHA1Context sha1;
            MD5_Init(&md5);
            SHA1_Reset(&sha1);
            for (size_t at = 0; at < data.size(); at += piece) {
                // The last piece is cut to what remains, so nothing is read past the end of the
                // data.
                const size_t n = std::min(piece, data.size() - at);
                MD5_Update(&md5, data.data() + at, n);
                SHA1_Input(&sha1, data.data() + at, n);
            }
            MD5_Final(&md5);
            ASSERT_EQ(SHA1_Result(&sha1), 1);
            char md5Text[33];
            char sha1Text[41];
            MD5_DigestText(&md5, md5Text);
            SHA1_DigestText(&sha1, sha1Text);
            EXPECT_STREQ(md5Text, c.md5) << c.length << " in pieces of " << piece;
            EXPECT_STREQ(sha1Text, c.sha1) << c.length << " in pieces of " << piece;
        }
    }
}

TEST(Md5, DigestBytesFollowTheBlock) {
    MD5Context context;
    MD5_Init(&context);
    MD5_Update(&context, "abc", 3);
    MD5_Final(&context);
    const unsigned char expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                        0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    // MD5 writes each state word low byte first, so the raw bytes stand in the same order as the
    // hex text of "abc".
    EXPECT_EQ(std::memcmp(context.digest, expected, 16), 0);
}

// Once a result has been taken the context is closed: any real input marks it corrupted, and
// SHA1_Result then returns 0 instead of a digest over padded data.
TEST(Sha1, InputAfterTheResultCorruptsTheContext) {
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, "abc", 3);
    ASSERT_EQ(SHA1_Result(&context), 1);
    // Taking the result again does not pad a second time.
    ASSERT_EQ(SHA1_Result(&context), 1);
    char text[41];
    SHA1_DigestText(&context, text);
    EXPECT_STREQ(text, "a9993e364706816aba3e25717850c26c9cd0d89d");

    // Zero bytes are no input at all.
    SHA1_Input(&context, "x", 0);
    EXPECT_EQ(SHA1_Result(&context), 1);

    SHA1_Input(&context, "x", 1);
    EXPECT_EQ(SHA1_Result(&context), 0);
    // The failure sticks. More input does not bring the context back.
    SHA1_Input(&context, "y", 1);
    EXPECT_EQ(SHA1_Result(&context), 0);
}

TEST(Sha1, LengthPastTwoToTheSixtyFourBitsCorruptsTheContext) {
    SHA1Context context;
    SHA1_Reset(&context);
    // The two fields form one 64-bit count of bits, set by hand because that much input can't be
    // fed. 0xFFFFFFE8 is 24 below 2^32: two bytes add 16 and give 0xFFFFFFF8, and the third adds 8
    // and wraps both halves to zero.
    context.lengthHigh = 0xFFFFFFFFu;
    context.lengthLow = 0xFFFFFFE8u;  // room for two more bytes: 2^64 itself overflows
    SHA1_Input(&context, "ab", 2);
    EXPECT_EQ(context.corrupted, 0);
    SHA1_Input(&context, "c", 1);
    EXPECT_NE(context.corrupted, 0);
    EXPECT_EQ(SHA1_Result(&context), 0);
}

TEST(FilePos, GivesTheLowThirtyTwoBitsOfThePosition) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string bytes(12345, 'z');
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Seeking to the end puts the position at the number of bytes written, which is the value
    // expected below.
    ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
    fpos_t position;
    ASSERT_EQ(std::fgetpos(file, &position), 0);
    EXPECT_EQ(FilePos_ToInt(&position), 12345);
    std::fclose(file);
}

}  // namespace
