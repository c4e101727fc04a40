// Text builtins. Expected texts are written from the family's rules by hand
// (UTF-8 bytes spelled out where it matters).
#include <cmath>
#include <cstring>
#include <limits>

#include "builtins/function_string.h"
#include "builtins_test_util.h"
#include "core/utf8.h"

namespace {

using btest::ScopedEnv;
using btest::Value;

class StringTest : public btest::BuiltinsTest {};

// One row of a text table: the builtin, its arguments and the exact bytes it must return.
struct TextCase {
    const char* name;
    std::vector<Value> args;
    std::string expected;
};

// Runs each row through Call and checks the kind as well as the text, so a builtin that returns a
// number where text is due fails even if the two would print alike. The table is taken by value so
// that the arguments can be moved out of it.
void ExpectTexts(StringTest* test, std::vector<TextCase> cases) {
    for (TextCase& c : cases) {
        std::string label = c.name;
        Value result = test->Call(c.name, std::move(c.args));
        EXPECT_EQ(result.Kind(), VALUE_STRING) << label;
        EXPECT_EQ(result.Text(), c.expected) << label << " -> " << c.expected;
        // The stored size must equal the distance to the terminating zero. This catches a result
        // whose text is right but whose recorded length still counts bytes that were cut off. An
        // empty result may have no string record at all, so null is skipped.
        if (result.Kind() == VALUE_STRING && result.v.pRefString != nullptr) {
            EXPECT_EQ(static_cast<size_t>(result.v.pRefString->m_size), std::strlen(result.v.pRefString->m_pString))
                << label;
        }
    }
}

struct RealCase {
    const char* name;
    std::vector<Value> args;
    double expected;
};

// The counterpart for numeric results. Values are compared exactly, with no tolerance, so the
// tables hold only numbers that a correct routine hits precisely.
void ExpectReals(StringTest* test, std::vector<RealCase> cases) {
    for (RealCase& c : cases) {
        std::string label = c.name;
        Value result = test->Call(c.name, std::move(c.args));
        EXPECT_EQ(result.Kind(), VALUE_REAL) << label;
        EXPECT_EQ(result.Real(), c.expected) << label << " -> " << c.expected;
    }
}

TEST_F(StringTest, TextOfAValue) {
    ExpectTexts(this, {
                          {"string", {5}, "5"},
                          {"string", {-2}, "-2"},
                          {"string", {5.5}, "5.50"},
                          {"string", {-0.0}, "0"},
                          {"string", {0.005}, "0.01"},
                          {"string", {0.1}, "0.10"},
                          {"string", {2.999}, "3.00"},
                          {"string", {0.001}, "0.00"},
                          {"string", {-0.001}, "-0.00"},
                          {"string", {1099511627776.0}, "1099511627776"},
                          {"string", {1e20}, "100000000000000000000.00"},
                          {"string", {std::numeric_limits<double>::quiet_NaN()}, "NaN"},
                          {"string", {"text"}, "text"},
                          {"string", {Value::NoText()}, ""},
                          {"string", {Value()}, "undefined"},
                          {"string", {Value::Int32(-7)}, "-7"},
                          {"string", {Value::Int64(-9000000000)}, "-9000000000"},
                          {"string", {Value::Bool(true)}, "1"},
                          {"string", {Value::Array({{1, 2}})}, "{ { 1,2 },  }"},
                          {"string", {Value::Array({{1.5}, {3}})}, "{ { 1.50 }, { 3 },  }"},
                      });
}

TEST_F(StringTest, StringOfAStringIsTheSameText) {
    Value text = "same";
    Value result = Call("string", {text});
    EXPECT_EQ(result.Text(), "same");
}

TEST_F(StringTest, Conversions) {
    // Text is read as far as it makes a number: leading blanks are skipped, "abc" after 12.5 is
    // ignored, and text with no number gives 0.
    ExpectReals(this, {
                          {"real", {"  12.5abc"}, 12.5},
                          {"real", {"-3e2"}, -300},
                          {"real", {"abc"}, 0},
                          {"real", {Value::NoText()}, 0},
                          {"real", {Value::Int64(5)}, 5},
                          {"real", {Value::Int32(-5)}, -5},
                      });
    Value i = Call("int64", {3.9});
    EXPECT_EQ(i.Kind(), VALUE_INT64);
    EXPECT_EQ(i.v.v64, 3);
    // Together with 3.9 giving 3, this shows truncation toward zero; rounding down would give -4.
    EXPECT_EQ(Call("int64", {-3.9}).v.v64, -3);
    EXPECT_EQ(Call("int64", {"-42"}).v.v64, -42);
    // Text given to ptr is read as hexadecimal, so "ff" is 255, while a real is truncated to a
    // whole address.
    Value p = Call("ptr", {"ff"});
    EXPECT_EQ(p.Kind(), VALUE_PTR);
    EXPECT_EQ(reinterpret_cast<intptr_t>(p.v.ptr), 0xff);
    EXPECT_EQ(reinterpret_cast<intptr_t>(Call("ptr", {10.7}).v.ptr), 10);
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(StringTest, ConversionOfAnUnconvertibleKindIsARuntimeError) {
    struct {
        const char* name;
        const char* message;
    } cases[] = {{"real", "real argument incorrect type"},
                 {"int64", "int64 argument incorrect type"},
                 {"ptr", "ptr argument incorrect type"}};
    for (const auto& c : cases) {
        // Reports pile up in the host, so they are cleared for each case and the comparison below
        // sees just the one message.
        host.reports.clear();
        Call(c.name, {Value()});
        EXPECT_EQ(ReportTexts(), std::vector<std::string>{c.message});
    }
}

// The field width is the second argument plus the third: 4 and 2 make six columns, so "3.14" gets
// two spaces in front. With -8 and 1 the sum is -7, which pads on the right to seven columns.
// Exact ties go to the even digit, so 2.5 gives "2" and 0.125 gives "0.12", while 1.005 is stored
// slightly below its written value and gives "1.00". Negative decimals count as none, yet still
// reduce the width: 3 and -1 make two columns. Text arguments come back unchanged.
TEST_F(StringTest, StringFormat) {
    ExpectTexts(this, {
                          {"string_format", {3.14159, 4, 2}, "  3.14"},
                          {"string_format", {-5, 4, 0}, "  -5"},
                          {"string_format", {123.456, 1, 1}, "123.5"},
                          {"string_format", {1.005, 1, 2}, "1.00"},
                          {"string_format", {"abc", 10, 2}, "abc"},
                          {"string_format", {2.5, 1, 0}, "2"},
                          {"string_format", {0.125, 0, 2}, "0.12"},
                          // a negative width pads on the right
                          {"string_format", {3.5, -8, 1}, "3.5    "},
                          {"string_format", {2.5, 3, -1}, " 2"},
                          {"string_format", {1e20, 0, 0}, "100000000000000000000"},
                          {"string_format", {"7", 1, 1}, "7"},
                      });
}

TEST_F(StringTest, StringFormatIsCutToItsBuffer) {
    // The digit would stand in column 300, so only padding is left after the cut at 255
    // characters.
    EXPECT_EQ(Text("string_format", {1, 300, 0}), std::string(255, ' '));
    std::string long_number = Text("string_format", {1e300, 0, 10});
    // 1e300 has 301 digits before the point, so the cut falls inside the whole part and no
    // decimals appear.
    EXPECT_EQ(long_number.size(), 255u);
    EXPECT_EQ(long_number.substr(0, 4), "1000");
    std::string many_decimals = Text("string_format", {0.5, 0, 2000000000});
    // The expected text is "0.5" followed by 252 zeros, 255 characters in all. The replace call
    // turns the first of the 253 zeros into the 5.
    EXPECT_EQ(many_decimals, "0." + std::string(253, '0').replace(0, 1, "5"));
}

// chr writes UTF-8 and ansi_char writes one raw byte, which is why 233 gives two bytes in one and
// a single E9 in the other. Negative codes keep their low seven bits: -1 becomes 7F, and -128
// becomes 0, which is empty text. 65601 is 0x10041; the three-byte form has no room for its top
// bit, so what remains is 0x41 spread over three bytes. ansi_char keeps the low eight bits, so 321
// - 256 = 65 gives "A".
TEST_F(StringTest, CodePoints) {
    ExpectTexts(this, {
                          {"chr", {65}, "A"},
                          {"chr", {233}, "\xC3\xA9"},
                          {"chr", {8364}, "\xE2\x82\xAC"},
                          {"chr", {0}, ""},
                          {"chr", {-1}, "\x7F"},
                          {"chr", {-128}, ""},
                          {"chr", {65601}, "\xE0\x81\x81"},
                          {"ansi_char", {65}, "A"},
                          {"ansi_char", {321}, "A"},
                          {"ansi_char", {233}, "\xE9"},
                          {"ansi_char", {0}, ""},
                      });
    ExpectReals(this, {
                          {"ord", {"\xE2\x82\xAC"}, 8364},
                          {"ord", {"A"}, 65},
                          {"ord", {""}, 0},
                          {"ord", {Value::NoText()}, 0},
                      });
}

// Positions count characters from 1, with 0 for not found, so "llo" is at 3 although it starts at
// the fourth byte. string_count counts overlapping matches: "aa" occurs in "aaaa" at 1, 2 and 3.
// An index below 1 reads the first character or byte, but past the end string_ord_at gives -1
// while string_byte_at gives the last byte. Bytes read as signed, so C3, which is 195, comes back
// as -61.
TEST_F(StringTest, LengthsAndPositions) {
    ExpectReals(this, {
                          {"string_length", {"h\xC3\xA9llo"}, 5},
                          {"string_length", {Value::NoText()}, 0},
                          {"string_byte_length", {"h\xC3\xA9llo"}, 6},
                          {"string_pos", {"", "abc"}, 0},
                          {"string_pos", {"x", ""}, 0},
                          {"string_pos", {"bc", "abcbc"}, 2},
                          {"string_pos", {"\xC3\xA9", "h\xC3\xA9llo"}, 2},
                          {"string_pos", {"llo", "h\xC3\xA9llo"}, 3},
                          {"string_pos", {"lloo", "h\xC3\xA9llo"}, 0},
                          {"string_count", {"aa", "aaaa"}, 3},
                          {"string_count", {"\xC3\xA9", "\xC3\xA9x\xC3\xA9\xC3\xA9"}, 3},
                          {"string_count", {"", "abc"}, 0},
                          {"string_count", {"ab", "xyz"}, 0},
                          {"string_ord_at", {"h\xC3\xA9llo", 2}, 233},
                          {"string_ord_at", {"abc", 4}, -1},
                          {"string_ord_at", {"abc", -3}, 97},
                          {"string_ord_at", {Value::NoText(), 1}, -1},
                          {"string_byte_at", {"h\xC3\xA9llo", 2}, -61},
                          {"string_byte_at", {"abc", 10}, 99},
                          {"string_byte_at", {"abc", -5}, 97},
                          {"string_byte_at", {"", 1}, 0},
                      });
}

// Out-of-range positions are treated differently by each builtin. string_copy moves a start of 0
// up to 1 and cuts the count to what is left, string_insert moves the position to the nearer end,
// and string_delete returns the text unchanged when its start lies outside it. The letter and
// digit filters keep ASCII only, so the two-byte character is dropped.
TEST_F(StringTest, PiecesOfText) {
    ExpectTexts(this, {
                          {"string_char_at", {"h\xC3\xA9llo", 2}, "\xC3\xA9"},
                          {"string_char_at", {"abc", 0}, "a"},
                          {"string_char_at", {"abc", 4}, ""},
                          {"string_char_at", {Value::NoText(), 1}, ""},
                          {"string_copy", {"abcdef", 3, 2}, "cd"},
                          {"string_copy", {"abc", 2, 100}, "bc"},
                          {"string_copy", {"abc", 10, 2}, ""},
                          {"string_copy", {"abc", 0, 2}, "ab"},
                          {"string_copy", {"abc", 1, -1}, ""},
                          {"string_copy", {"h\xC3\xA9llo", 2, 2}, "\xC3\xA9l"},
                          {"string_copy", {Value::NoText(), 1, 2}, ""},
                          {"string_delete", {"abcdef", 2, 3}, "aef"},
                          {"string_delete", {"abcdef", 5, 10}, "abcd"},
                          {"string_delete", {"abc", 0, 1}, "abc"},
                          {"string_delete", {"abc", 2, 0}, "abc"},
                          {"string_delete", {"abc", 4, 1}, "abc"},
                          {"string_delete", {"h\xC3\xA9llo", 1, 1}, "\xC3\xA9llo"},
                          {"string_insert", {"XY", "abc", 1}, "XYabc"},
                          {"string_insert", {"XY", "abc", 99}, "abcXY"},
                          {"string_insert", {"XY", "abc", 2}, "aXYbc"},
                          {"string_insert", {"\xC3\xA9", "h\xC3\xA9llo", 3}, "h\xC3\xA9\xC3\xA9llo"},
                          {"string_insert", {"XY", "abc", -4}, "XYabc"},
                          {"string_repeat", {"ab", 3}, "ababab"},
                          {"string_repeat", {"ab", 0}, ""},
                          {"string_repeat", {"ab", -1}, ""},
                          {"string_letters", {"a1-B2\xC3\xA9z"}, "aBz"},
                          {"string_digits", {"a1-B2\xC3\xA9z9"}, "129"},
                          {"string_lettersdigits", {"a1-B2\xC3\xA9z"}, "a1B2z"},
                      });
}

// Replacement goes on after the end of each match, so matches do not overlap: "aaa" holds one
// "aa", and the last "a" stays. This differs from string_count, which would find two. An empty
// search text changes nothing.
TEST_F(StringTest, Replacement) {
    ExpectTexts(this, {
                          {"string_replace_all", {"aaaa", "aa", "b"}, "bb"},
                          {"string_replace_all", {"aaa", "aa", "b"}, "ba"},
                          {"string_replace", {"abc", "", "x"}, "abc"},
                          {"string_replace_all", {"abc", "", "x"}, "abc"},
                          {"string_replace", {"a-b-c", "-", "+"}, "a+b-c"},
                          {"string_replace_all", {"a-b-c", "-", "+"}, "a+b+c"},
                          {"string_replace_all", {"\xC3\xA9\xC3\xA9x", "\xC3\xA9", "e"}, "eex"},
                          // replaced text is never searched again
                          {"string_replace_all", {"aXa", "a", "aa"}, "aaXaa"},
                          {"string_replace_all", {"abc", "abc", ""}, ""},
                          {"string_replace_all", {Value::NoText(), "a", "b"}, ""},
                          {"string_replace", {"abc", "zz", "y"}, "abc"},
                      });
}

// The value is reduced to its low eight bits, so 256 + 66 stores 66, the letter "B". Storing 0
// ends the text at that point, which is why "abc" becomes "a"; the size check in ExpectTexts then
// requires the recorded length to shrink as well.
TEST_F(StringTest, SetByteAt) {
    ExpectTexts(this, {
                          {"string_set_byte_at", {"abc", 2, 65}, "aAc"},
                          {"string_set_byte_at", {"abc", 1, 256 + 66}, "Bbc"},
                          {"string_set_byte_at", {"abc", 2, 0}, "a"},
                      });
    EXPECT_TRUE(host.reports.empty());
    // Valid positions in "abc" are 1 to 3, so these are the nearest misses on either side. Both
    // leave the text as it was and give a report that is not fatal.
    for (int index : {0, 4}) {
        host.reports.clear();
        EXPECT_EQ(Text("string_set_byte_at", {"abc", index, 65}), "abc");
        // Asserted, because the next line reads the first report and needs it to exist.
        ASSERT_EQ(ReportTexts(), std::vector<std::string>{"string_set_byte_at : index beyond end of string"});
        EXPECT_FALSE(host.reports[0].fatal);
    }
}

TEST_F(StringTest, CaseMappingUsesTheUsersLocaleNotTheProcesss) {
    // The variable is set before any mapping call and holds for the scope of this test.
    ScopedEnv all("LC_ALL", "C.UTF-8");
    // The sharp s stays as it is in upper case, since it has no single-character capital in the
    // simple mapping. The Greek row shows that the mapping reaches beyond Latin letters.
    ExpectTexts(this, {
                          {"string_lower", {"H\xC3\x89LLO W\xC3\xB6rld"}, "h\xC3\xA9llo w\xC3\xB6rld"},
                          {"string_upper", {"h\xC3\xA9llo \xC3\x9F"}, "H\xC3\x89LLO \xC3\x9F"},
                          {"string_lower", {"\xCE\x91\xCE\x92\xCE\x93"}, "\xCE\xB1\xCE\xB2\xCE\xB3"},
                          {"string_upper", {"abc123"}, "ABC123"},
                          {"string_upper", {Value::NoText()}, ""},
                      });
}

TEST_F(StringTest, CaseMappingOfAPlainCLocaleUserStillCoversUnicode) {
    ScopedEnv all("LC_ALL", "C");
    ExpectTexts(this, {{"string_upper", {"\xC3\xA9"}, "\xC3\x89"}});
}

TEST_F(StringTest, NonStringTextArgumentIsReportedAndReadsEmpty) {
    // A real is not converted to text here. The call reports the wrong type and goes on as if the
    // argument were empty, hence the length 0.
    EXPECT_EQ(Real("string_length", {5}), 0);
    ASSERT_EQ(ReportTexts(),
              std::vector<std::string>{"string_length argument 1 incorrect type (0) expecting a String (QVGS)"});
}

// String_Find counts characters from 0 and answers -1 for not found, while the string_pos builtin
// counts from 1 and answers 0: "bc" in "abcbc" is 1 here and 2 there.
TEST(StringFind, CharacterIndices) {
    EXPECT_EQ(String_Find("abcbc", "bc"), 1);
    EXPECT_EQ(String_Find("\xC3\xA9x", "x"), 1);
    EXPECT_EQ(String_Find("abc", ""), -1);
    EXPECT_EQ(String_Find("", "a"), -1);
    EXPECT_EQ(String_Find(nullptr, "a"), -1);
    // A lone lead byte holds no character and is never found.
    EXPECT_EQ(String_Find("ab\xC3", "\xC3"), -1);
    EXPECT_EQ(String_Count("aaaa", "aa"), 3);
    EXPECT_EQ(String_Count("abab", "\xC3"), 0);
}

// The search as its rule is written: compare the wanted text's characters at
// each character of the text, by code point.
int ReferenceFind(const char* text, const char* wanted, const char** at = nullptr) {
    // The length counts whole characters, so a wanted text made up of a lone lead byte has length
    // 0 and is turned away below, as empty text is.
    int n = UTF8_Length(wanted);
    if (*text == '\0' || n == 0) return -1;
    int index = 0;
    for (const char* p = text; *p != '\0'; ++index) {
        if (UTF8_CompareN(p, wanted, n) == 0) {
            // Written only on a match, so a caller may read it only when the returned index is not
            // negative.
            if (at != nullptr) *at = p;
            return index;
        }
        const char* before = p;
        UTF8_DecodeChar(&p);
        // Decoding may fail to move forward on a sequence that is cut short. Without this stop the
        // loop would never end.
        if (p == before) break;
    }
    return -1;
}

// Counts matches by searching again from one character after the start of the last match, not from
// its end. Overlaps are counted that way: in "aaaa" the text "aa" is found at 0, 1 and 2.
int ReferenceCount(const char* text, const char* wanted) {
    int count = 0;
    const char* p = text;
    const char* match = nullptr;
    while (*p != '\0' && ReferenceFind(p, wanted, &match) >= 0) {
        ++count;
        // Goes to the start of the match first; the decode below then steps over exactly one
        // character.
        p = match;
        const char* before = p;
        UTF8_DecodeChar(&p);
        if (p == before) break;
    }
    return count;
}

TEST(StringFind, AgreesWithTheCharacterRuleOnWellAndIllFormedText) {
    // Pieces that make canonical text (ASCII, two- and three-byte characters)
    // and text that is not: an overlong 'A', a stray continuation byte, a
    // four-byte sequence and a lead byte cut short.
    const char* pieces[] = {"a", "b", "A", "\xC3\xA9", "\xE2\x82\xAC", "\xC1\x81", "\x80", "\xF0\x9F\x98\x80", "\xC3"};
    // A fixed seed makes every run produce the same texts, so a failure can be repeated. The
    // unsigned arithmetic wraps by design, and the result is taken from the upper bits because the
    // low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 4000; ++round) {
        // Even rounds draw from the first five pieces, which are well formed, and odd rounds from
        // all nine. The order of the pieces array matters for this: a new well-formed piece must
        // go in front and the 5 must grow with it.
        bool canonicalOnly = round % 2 == 0;
        uint32_t kinds = canonicalOnly ? 5 : 9;
        std::string text, wanted;
        // The random number is drawn once, as the start value, so the text gets 0 to 11 pieces and
        // may be empty. The wanted text below gets 1 to 3 and never is.
        for (uint32_t i = next(12); i > 0; --i)
            text += pieces[next(kinds)];
        for (uint32_t i = 1 + next(3); i > 0; --i)
            wanted += pieces[next(kinds)];
        EXPECT_EQ(String_Find(text.c_str(), wanted.c_str()), ReferenceFind(text.c_str(), wanted.c_str()))
            << testing::PrintToString(text) << " " << testing::PrintToString(wanted);
        EXPECT_EQ(String_Count(text.c_str(), wanted.c_str()), ReferenceCount(text.c_str(), wanted.c_str()))
            << testing::PrintToString(text) << " " << testing::PrintToString(wanted);
    }
    // An overlong 'A' is the character 'A'.
    EXPECT_EQ(String_Find("x\xC1\x81y", "A"), 1);
    // C1 81 decodes to (1 << 6) | 1 = 0x41, the code of "A", so the two spellings match in either
    // direction.
    EXPECT_EQ(String_Find("xAy", "\xC1\x81"), 1);
    // The result is a character index: "x" is at byte 4 but is the third character.
    EXPECT_EQ(String_Find("\xC3\xA9\xC3\xA9x", "x"), 2);
}

}  // namespace
