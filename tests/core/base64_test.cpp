// Encodings are Python's base64.b64encode of the same bytes.
#include "core/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The block holds the text and its terminator at the tightest length: one byte gives 4 * 1 / 3 + 4
// = 5, just enough for "YQ==" and the zero.
std::string Encode(const std::string& bytes) {
    std::vector<char> out(4 * bytes.size() / 3 + 4, 'X');
    // An empty input leaves the block alone, so without this zero the result would be read from
    // the X filling.
    out[0] = '\0';
    Base64_Encode(bytes.data(), static_cast<int>(bytes.size()), out.data());
    return out.data();
}

// Decodes into a cleared block of the size every caller uses, with one
// guard byte after it that must stay untouched.
std::string Decode(const char* text, int outputSize = -1) {
    // A negative size asks for a computed one: "YWJj" gives 4 * 3 / 4 + 4 = 7, more than its three
    // bytes need.
    if (outputSize < 0) outputSize = static_cast<int>(std::strlen(text) * 3 / 4 + 4);
    std::vector<unsigned char> out(static_cast<size_t>(outputSize) + 1, 0);
    out[static_cast<size_t>(outputSize)] = 0xA5;
    const int n = Base64_Decode(text, outputSize, out.data(), false);
    EXPECT_EQ(out[static_cast<size_t>(outputSize)], 0xA5) << "wrote past the output size";
    for (int i = n; i < outputSize; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 0) << "wrote past the decoded bytes";
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

TEST(Base64, EncodeKnownAnswers) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    // The inputs with a zero byte are built with a length, as a plain literal would end there. The
    // bytes fb ff split into the six-bit values 62, 63 and 60, which covers both '+' and '/'.
    const Case cases[] = {
        {std::string(1, '\0'), "AA=="},
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"Man is distinguished", "TWFuIGlzIGRpc3Rpbmd1aXNoZWQ="},
        {"\xff\xfe\xfd\xfc", "//79/A=="},
        {"\xfb\xff", "+/8="},
        {std::string("\x00%Jo\x94\xb9\xde", 7), "ACVKb5S53g=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, EncodeOfNothingWritesNothing) {
    char out[4] = {'X', 'X', 'X', 'X'};
    Base64_Encode("abc", 0, out);
    Base64_Encode("abc", -1, out);
    EXPECT_EQ(out[0], 'X');
}

TEST(Base64, DecodeStopsAtPaddingOrAForeignCharacter) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // Each character carries six bits, so two leftover characters hold one whole byte and three
    // hold two, while a single one cannot fill a byte.
    const Case cases[] = {
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YW I", "a"},         // stops at the blank
        {"YWJj=YWJj", "abc"},  // nothing after '=' is read
        {"YWJjY", "abc"},      // a single leftover character gives nothing
        {"YWJjYQ", "abca"},    // unpadded tails still decode
        {"YWJjYWI", "abcab"},  //
        {"YW\nJj", "a"},       // no line breaks are skipped
        {"-_-_", ""},          // the URL-safe alphabet is foreign
        {"", ""},              //
        {"Y\xc3\xa9WJj", ""},  // a non-ASCII byte stops at once
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, DecodeWritesAtMostOneByteLessThanTheOutputSize) {
    // One byte of the size is held back even without the terminate flag, so size 2 leaves room for
    // just "a".
    EXPECT_EQ(Decode("YWJj", 2), "a");
    EXPECT_EQ(Decode("YWJj", 3), "ab");
    EXPECT_EQ(Decode("YWJjZGVm", 5), "abcd");
    EXPECT_EQ(Decode("YWJj", 1), "");
    unsigned char untouched = 0x5A;
    // With no usable size even the terminating zero is left out, though the flag asks for it.
    EXPECT_EQ(Base64_Decode("YWJj", 0, &untouched, true), 0);
    EXPECT_EQ(Base64_Decode("YWJj", -3, &untouched, true), 0);
    EXPECT_EQ(untouched, 0x5A);
}

TEST(Base64, TerminateFlagWritesAZeroWhenThereIsRoom) {
    unsigned char out[8];
    // The filling is not zero, so a written terminator can be told from an untouched byte.
    std::memset(out, 0xEE, sizeof(out));
    EXPECT_EQ(Base64_Decode("YWI=", 8, out, true), 2);
    EXPECT_EQ(std::memcmp(out, "ab\0", 3), 0);
    EXPECT_EQ(out[3], 0xEE);

    std::memset(out, 0xEE, sizeof(out));
    // Size 3 cuts "abc" to two bytes, and the zero takes the third.
    EXPECT_EQ(Base64_Decode("YWJj", 3, out, true), 2);
    EXPECT_EQ(std::memcmp(out, "ab\0", 3), 0);
    EXPECT_EQ(out[3], 0xEE);

    std::memset(out, 0xEE, sizeof(out));
    EXPECT_EQ(Base64_Decode("YWJj", 8, out, false), 3);
    EXPECT_EQ(out[3], 0xEE);
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    // The fixed seed makes a failing length fail again with the same bytes.
    std::mt19937 rng(77);
    for (int length = 0; length < 300; ++length) {
        std::string bytes(static_cast<size_t>(length), '\0');
        for (auto& b : bytes)
            b = static_cast<char>(rng());
        const std::string text = Encode(bytes);
        // Padding fills up the last group of four: length 4 gives (4 + 2) / 3 * 4 = 8.
        EXPECT_EQ(text.size(), static_cast<size_t>((length + 2) / 3 * 4));
        EXPECT_EQ(Decode(text.c_str()), bytes) << length;
    }
}

}  // namespace
