// Byte forms of code points are Python's chr(c).encode("utf-8").
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/memory_manager.h"
#include "core/text_util.h"

namespace {

// The encoder moves the cursor past what it writes, so its distance from the start of the buffer
// is the byte count: 0xE9 writes C3 A9 and gives a string of length 2.
std::string Encode(int codePoint) {
    char bytes[4] = {};
    char* cursor = bytes;
    UTF8_EncodeChar(&cursor, codePoint);
    return std::string(bytes, static_cast<size_t>(cursor - bytes));
}

TEST(Utf8, EncodeAndDecodeKnownForms) {
    struct Case {
        int codePoint;
        const char* bytes;
    };
    const Case cases[] = {
        {0x41, "\x41"},           {0x7F, "\x7f"},           {0x80, "\xc2\x80"},       {0xE9, "\xc3\xa9"},
        {0x7FF, "\xdf\xbf"},      {0x800, "\xe0\xa0\x80"},  {0x20AC, "\xe2\x82\xac"}, {0xD7FF, "\xed\x9f\xbf"},
        {0xE000, "\xee\x80\x80"}, {0xFFFF, "\xef\xbf\xbf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.codePoint), c.bytes) << c.codePoint;
        const char* cursor = c.bytes;
        EXPECT_EQ(UTF8_DecodeChar(&cursor), c.codePoint);
        EXPECT_EQ(cursor, c.bytes + std::char_traits<char>::length(c.bytes));
    }
    // Only the low 16 bits are written.
    EXPECT_EQ(Encode(0x1F600), "\xef\x98\x80");
}

TEST(Utf8, EverySixteenBitCodePointRoundTrips) {
    // The loop starts at 1 because a decoded 0 means the end of the text. The surrogate values
    // 0xD800 to 0xDFFF are in the range, so they too must survive as plain three-byte forms. An
    // int counter can step past 0xFFFF and end the loop, where a 16-bit one would wrap to 0.
    for (int c = 1; c <= 0xFFFF; ++c) {
        char bytes[4] = {};
        char* end = bytes;
        UTF8_EncodeChar(&end, c);
        char* cursor = bytes;
        ASSERT_EQ(UTF8_DecodeChar(&cursor), c);
        ASSERT_EQ(cursor, end);
    }
}

TEST(Utf8, FourByteSequencesReadAsThreeBytes) {
    const char* text = "\xf0\x9f\x98\x80";  // U+1F600
    const char* cursor = text;
    // The lead byte F0 adds nothing to the low 16 bits, 9F carries 0x1F and 98 carries 0x18, so
    // the result is (0x1F << 6) + 0x18 = 0x7D8.
    EXPECT_EQ(UTF8_DecodeChar(&cursor), 0x7D8);
    EXPECT_EQ(cursor, text + 3);
    // The fourth byte then starts a two-byte sequence that the zero cuts short.
    EXPECT_EQ(UTF8_DecodeChar(&cursor), 0);
    // The cursor stops on the terminating NUL and not beyond it, so a loop that decodes until 0
    // stays inside the text.
    EXPECT_EQ(cursor, text + 4);
    EXPECT_EQ(UTF8_Length(text), 1);
}

TEST(Utf8, TruncatedSequencesEndTheText) {
    // The cases are one byte of two, one of three and two of three. Decoding twice shows that the
    // cursor stays on the NUL: a decoder that skipped a full sequence length would read past the
    // literal.
    for (const char* text : {"\xc3", "\xe2", "\xe2\x82"}) {
        const char* cursor = text;
        EXPECT_EQ(UTF8_DecodeChar(&cursor), 0);
        EXPECT_EQ(*cursor, '\0');
        EXPECT_EQ(UTF8_DecodeChar(&cursor), 0);
        EXPECT_EQ(*cursor, '\0');
    }
    EXPECT_EQ(UTF8_Length("a\xc3"), 1);
    EXPECT_EQ(UTF8_Length("a\xe2\x82"), 1);
    // The broken tail decodes to 0, the same as the end of the shorter text, so the two compare
    // equal though their bytes differ.
    EXPECT_EQ(UTF8_CompareN("a\xc3", "a", 5), 0);
    EXPECT_EQ(UTF8_Find("a\xe2\x82", "\xe2\x82\xac"), nullptr);
    // A wanted text that is only a cut-short sequence is empty.
    EXPECT_NE(UTF8_Find("a\xe2\x82", "\xe2"), nullptr);
}

TEST(Utf8, Length) {
    EXPECT_EQ(UTF8_Length("a\xc3\xa9\xe2\x82\xac"), 3);  // aé€
    EXPECT_EQ(UTF8_Length(""), 0);
    EXPECT_EQ(UTF8_Length(nullptr), 0);
    EXPECT_EQ(UTF8_Length("hello"), 5);
}

TEST(Utf8, CompareNoCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Some rows that must differ are 0x20 apart, just as upper and lower case letters are: '[' is
    // 0x5B and '{' 0x7B, and the second bytes of É and é are 0x89 and 0xA9. A fold that merely
    // ignored that bit would call them equal.
    const Case cases[] = {
        {"Data.TXT", "data.txt", true},
        {"abc", "abd", false},
        {"", "", true},
        // A name is not equal to its own prefix or extension, either way round.
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"", "a", false},
        {"options.ini", "options.ini.bak", false},
        // Only ASCII letters fold.
        {"\xc3\x89", "\xc3\xa9", false},  // É, é
        {"caf\xc3\xa9", "CAF\xc3\xa9", true},
        {"[", "{", false},
        {"@", "`", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UTF8_CompareNoCase(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
}

TEST(Utf8, CompareN) {
    struct Case {
        const char* a;
        const char* b;
        // A limit in code points, not bytes: é and è with n = 1 already differ, though their first
        // bytes are equal. Zero and negative limits compare nothing.
        int n;
        // The first differing code points subtracted, with the end of a text counting as 0: "ab"
        // against "abc" gives 0 - 'c'.
        int result;
    };
    const Case cases[] = {
        {"abcdef", "abcxyz", 3, 0},
        {"abcdef", "abcxyz", 4, 'd' - 'x'},
        {"abc", "abc", 10, 0},
        {"ab", "abc", 10, -'c'},
        {"abc", "ab", 10, 'c'},
        {"abc", "xyz", 0, 0},
        {"abc", "xyz", -1, 0},
        {"\xc3\xa9", "\xc3\xa8", 1, 1},     // é - è
        {"a\xe2\x82\xac", "a", 2, 0x20AC},  // a€ against a
        {"", "", 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UTF8_CompareN(c.a, c.b, c.n), c.result) << c.a << " / " << c.b << " " << c.n;
}

TEST(Utf8, Find) {
    // The b is written as \x62 because a hex escape takes in every hex digit that follows, so
    // \xa9b would be read as one escape. In bytes, é is at 1 and 4 and b at 3.
    const char* text = "a\xc3\xa9\x62\xc3\xa9";  // aébé
    EXPECT_EQ(UTF8_Find(text, "\xc3\xa9"), text + 1);
    EXPECT_EQ(UTF8_Find(text, "b\xc3\xa9"), text + 3);
    EXPECT_EQ(UTF8_Find(text, "\xc3\xa9x"), nullptr);
    EXPECT_EQ(UTF8_Find(text, ""), text);
    EXPECT_EQ(UTF8_Find("", ""), nullptr);
    EXPECT_EQ(UTF8_Find("", "a"), nullptr);
    EXPECT_EQ(UTF8_Find("abc", "abcd"), nullptr);
    EXPECT_EQ(UTF8_Find(static_cast<const char*>(nullptr), "a"), nullptr);

    // string_count of "a" in "banana": three successive finds.
    const char* banana = "banana";
    int count = 0;
    // Stepping by one byte is enough because the match is the one-byte letter a. The finds land at
    // 1, 3 and 5, and the search from the NUL at 6 returns null and ends the loop.
    for (const char* p = UTF8_Find(banana, "a"); p != nullptr; p = UTF8_Find(p + 1, "a"))
        ++count;
    EXPECT_EQ(count, 3);
}

TEST(TextUtil, ConvertHashNewlines) {
    struct Case {
        const char* in;
        const char* out;
        int count;
    };
    const Case cases[] = {
        {"#", "\r", 1},
        {"\\#", "#", 1},
        {"", "", 0},
        {"Hello#World", "Hello\rWorld", 11},
        {"50\\#", "50#", 3},
        {"\\##", "#\r", 2},
        {"\\\\#", "\\#", 2},
        {"a\\b", "a\\b", 3},
        {"\xc3\xa9#\xe2\x82\xac", "\xc3\xa9\r\xe2\x82\xac", 3},  // é#€
        {"##\\#\\#", "\r\r##", 4},
        {"\xc3", "", 0},  // a sequence cut short ends the text
        {"a#\xe2\x82", "a\r", 2},
        {"\xc0\x80#", "\xc0\x80\r", 2},  // an overlong zero is a code point, not the end
    };
    for (const Case& c : cases) {
        // The conversion writes into its argument, so each literal is copied to a writable string
        // first. The string keeps its old size when "\#" shrinks to "#", which is why the result
        // is compared as a C string, up to the NUL.
        std::string text = c.in;
        EXPECT_EQ(Text_ConvertHashNewlines(text.data()), c.count) << c.in;
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
    EXPECT_EQ(Text_ConvertHashNewlines(nullptr), 0);
}

TEST(TextUtil, SetTrimmedReplacesTheTextAtTheAddress) {
    const int64_t blocks = MemoryManager_BlocksInUse();
    struct Case {
        const char* source;
        const char* stored;
    };
    const Case cases[] = {
        {"  name \t", "name"},
        {"   ", ""},
        {"", ""},
        {"\r\n a b \v\f", "a b"},
        {"\xc3\xa9t\xc3\xa9 ", "\xc3\xa9t\xc3\xa9"},  // bytes from 128 up are text
        {"\xa0x\xa0", "\xa0x\xa0"},
        {"\x01x\x1f", "\x01x\x1f"},  // control characters that are not white space stay
    };
    char* text = nullptr;
    for (const Case& c : cases) {
        Text_SetTrimmed(&text, c.source);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.stored) << c.source;
        EXPECT_TRUE(MemoryManager_IsAllocated(text));
        EXPECT_EQ(MemoryManager_BlocksInUse(), blocks + 1);  // the previous copy was freed
    }
    Text_SetTrimmed(&text, " again ");
    // The source here is the very block being replaced, so it must be read before the old block is
    // freed.
    Text_SetTrimmed(&text, text);  // onto itself
    EXPECT_STREQ(text, "again");
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks + 1);
    // Null frees the copy and stores null, unlike blank text, which is stored as an empty string
    // in its own block.
    Text_SetTrimmed(&text, nullptr);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST(TextUtil, CopiesAreOwnBlocksEndedByANul) {
    const int64_t blocks = MemoryManager_BlocksInUse();
    EXPECT_EQ(Text_Copy(nullptr), nullptr);
    const char source[] = "caf\xc3\xa9\tend";
    char* copy = Text_Copy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_STREQ(copy, source);
    EXPECT_TRUE(MemoryManager_IsAllocated(copy));
    MemoryManager_Free(copy);
    copy = Text_Copy("");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    MemoryManager_Free(copy);
    // A byte count: a NUL is added after exactly that many bytes, embedded
    // NULs and all.
    const char bytes[] = {'a', 'b', '\0', 'c', 'd', 'e'};
    // The fifth source byte is 'd', so a NUL in that place of the copy was added and not copied.
    copy = Text_CopyBytes(bytes, 4);
    EXPECT_EQ(std::string(copy, 5), std::string("ab\0c\0", 5));
    MemoryManager_Free(copy);
    copy = Text_CopyBytes(nullptr, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    MemoryManager_Free(copy);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST(TextUtil, NarrowFromWideKeepsTheLowByte) {
    // U+20AC loses its high byte and becomes 0xAC, and U+00E9 becomes the single byte 0xE9, so the
    // result is not UTF-8.
    char* narrow = Text_NarrowFromWide(u"abc\u00e9\u20ac");
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "abc\xe9\xac");
    MemoryManager_Free(narrow);
    narrow = Text_NarrowFromWide(u"");
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "");
    MemoryManager_Free(narrow);
    EXPECT_EQ(Text_NarrowFromWide(nullptr), nullptr);
}

TEST(TextUtil, GetEnv) {
    ASSERT_EQ(setenv("CORE_TEXT_TEST_VARIABLE", "v\xc3\xa4lue", 1), 0);
    char* value = Platform_GetEnv("CORE_TEXT_TEST_VARIABLE");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "v\xc3\xa4lue");
    EXPECT_TRUE(MemoryManager_IsAllocated(value));
    MemoryManager_Free(value);
    unsetenv("CORE_TEXT_TEST_VARIABLE");
    EXPECT_EQ(Platform_GetEnv("CORE_TEXT_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(Platform_GetEnv(nullptr), nullptr);
}

}  // namespace
