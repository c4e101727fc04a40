// The UTF-16 layer and the Unicode character table. Expected records come
// from Python's unicodedata (categories, simple mappings through one-letter
// str.upper/str.lower results, bidirectional classes) and the byte forms
// from Python's UTF-8 codec.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/js_number.h"
#include "script/object/js_unicode.h"
#include "script/object/js_utf16.h"
#include "script/rvalue.h"

namespace {

// Collects what the cursor yields until it returns 0, so a list ends at the first terminator and
// the 0 itself is never stored.
std::vector<uint32_t> CodePoints(const std::string& text) {
    UTF8Cursor cursor;
    cursor.Init(text.c_str());
    std::vector<uint32_t> points;
    for (uint32_t cp = cursor.Next(); cp != 0; cp = cursor.Next())
        points.push_back(cp);
    return points;
}

// Copies by m_count rather than looking for a zero unit. An empty string has a null m_units with a
// count of 0, which gives an empty vector.
std::vector<uint16_t> Units(const C_UTF16String& s) {
    return std::vector<uint16_t>(s.m_units, s.m_units + s.m_count);
}

// The UTF-8 bytes ToUTF8 writes for the given units.
std::string Written(const std::vector<uint16_t>& units) {
    // Six bytes per unit is more than the cases need: a lone unit takes at most three bytes and a
    // surrogate pair four. The extra byte leaves room for the terminator even when there are no
    // units.
    std::vector<char> buffer(units.size() * 6 + 1);
    JS_UnitsToUTF8(buffer.data(), units.data(), units.size());
    // Conversion from a char pointer stops at the first zero byte, so a zero unit in the input
    // would cut the result short.
    return buffer.data();
}

// The cursor decodes by masking and shifting and does not reject malformed input. For C3 followed
// by 'A' (0x41), the lead gives 3 << 6 = 0xC0 and the low six bits of 'A' add 1, hence 0xC1. With
// E2 82 and then the terminator, 0x2000 and 0x80 give 0x2080, the missing last part counting as
// zero. Literals are split where a following letter such as 'A' would otherwise be read as part of
// the hex escape.
TEST(UTF8CursorTest, ReadsCodePoints) {
    const struct {
        const char* text;
        std::vector<uint32_t> points;
    } cases[] = {
        {"", {}},
        {"Az", {0x41, 0x7A}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xED\xA0\x80", {0xD800}},
        {"\xD0\x96\xDF\xBF", {0x416, 0x7FF}},
        // Continuation bytes are taken as they are: a stray one leads a
        // two-byte sequence.
        {"\x80"
         "A",
         {0x01}},
        {"\xA0"
         "AB",
         {0x01, 0x42}},
        {"\xBF\xBF", {0x7FF}},
        {"\xC3"
         "A",
         {0xC1}},
        // A terminator cuts a sequence short; nothing past it is read.
        {"a\xE2\x82", {0x61, 0x2080}},
        {"a\xC3", {0x61, 0xC0}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"\xF7\xBF\xBF\xBF", {0x1FFFFF}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodePoints(c.text), c.points) << c.text;
}

TEST(UTF8CursorTest, StepsPastTheTerminatorOnceAndStaysAtTheEnd) {
    // The 'b' behind the embedded terminator is a marker: a cursor that read on would return 0x62
    // from the third call instead of 0.
    const char text[] = "a\0b";
    UTF8Cursor cursor;
    cursor.Init(text);
    EXPECT_EQ(cursor.Next(), 0x61u);
    EXPECT_EQ(cursor.Next(), 0u);
    // text + 2 is one past the terminator, so m_position after the end is not the address of the
    // terminator. Later calls must leave it there.
    EXPECT_EQ(cursor.m_position, text + 2);
    EXPECT_EQ(cursor.Next(), 0u);
    EXPECT_EQ(cursor.m_position, text + 2);
}

TEST(UTF16StringTest, UnitsOfATextWithASurrogatePair) {
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00, so four characters become five units.
    C_UTF16String s(
        "a\xF0\x9F\x98\x80"
        "b\xC3\xA9");
    EXPECT_EQ(Units(s), (std::vector<uint16_t>{0x61, 0xD83D, 0xDE00, 0x62, 0xE9}));
    C_UTF16String empty("");
    EXPECT_EQ(empty.m_count, 0);
    EXPECT_EQ(empty.m_units, nullptr);
}

TEST(UTF16StringTest, CodeUnitAt) {
    RValue text;
    RValue_InitString(&text, "\xF0\x9F\x98\x80");
    EXPECT_EQ(JS_CodeUnitAt(&text, 0), 0xD83D);
    EXPECT_EQ(JS_CodeUnitAt(&text, 1), 0xDE00);
    // An index at or past the unit count, or below zero, yields 0 rather than an error.
    EXPECT_EQ(JS_CodeUnitAt(&text, 2), 0);
    EXPECT_EQ(JS_CodeUnitAt(&text, -1), 0);
    RValue_SetString(&text,
                     "x\xE2\x82\xAC"
                     "y");
    // The index counts UTF-16 units, not bytes: the three-byte U+20AC fills one unit, which puts
    // 'y' at index 2.
    EXPECT_EQ(JS_CodeUnitAt(&text, 1), 0x20AC);
    EXPECT_EQ(JS_CodeUnitAt(&text, 2), 0x79);
    RValue_Release(&text);
    RValue number;
    RValue_InitReal(&number, 5);
    // A real is not turned into text first; otherwise index 0 would give the digit '5', 0x35.
    EXPECT_EQ(JS_CodeUnitAt(&number, 0), 0);
}

// The start is clamped to the string, which shows with the empty pattern: in five units, 99 gives
// 5 and -3 gives 0. A non-empty pattern must fit in what remains, so "ab" is found at 3 from start
// 1 but not from start 4, where one unit is left.
TEST(UTF16StringTest, IndexOf) {
    C_UTF16String hay("abcab");
    const struct {
        const char* pattern;
        int start;
        int expected;
    } cases[] = {
        {"", 99, 5},  {"", 2, 2},    {"", -3, 0},       {"ab", 0, 0}, {"ab", 1, 3},  {"ab", 4, -1},
        {"b", 5, -1}, {"cab", 0, 2}, {"abcabc", 0, -1}, {"x", 0, -1}, {"ab", -7, 0},
    };
    for (const auto& c : cases) {
        C_UTF16String pattern(c.pattern);
        EXPECT_EQ(hay.IndexOf(pattern, c.start), c.expected) << c.pattern << " from " << c.start;
    }
    // A surrogate pair is matched unit by unit: its low half (read from the
    // three-byte form of U+DE00) is found alone.
    C_UTF16String pair("a\xF0\x9F\x98\x80");
    C_UTF16String lowHalf("\xED\xB8\x80");
    EXPECT_EQ(pair.IndexOf(lowHalf, 0), 2);
}

// The single units sit on both sides of each change in length: 0x7F and 0x80, then 0x7FF and
// 0x800. The pair DBFF DFFF combines to U+10FFFF, the highest code point. In D83D D83D DE00 only
// the first unit is dropped, since the second still pairs with the low half.
TEST(UTF16StringTest, WritesUTF8) {
    const struct {
        std::vector<uint16_t> units;
        std::string bytes;
    } cases[] = {
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0x7F}, "\x7F"},
        {{0x80}, "\xC2\x80"},
        {{0x7FF}, "\xDF\xBF"},
        {{0x800}, "\xE0\xA0\x80"},
        {{0xFFFF}, "\xEF\xBF\xBF"},
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        // A high surrogate before anything but a low one is dropped.
        {{0xD83D, 0x41}, "A"},
        {{0xD83D, 0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        // A high surrogate at the end and a lone low one stand as themselves.
        {{0x41, 0xD83D}, "A\xED\xA0\xBD"},
        {{0xDC00, 0x42},
         "\xED\xB0\x80"
         "B"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Written(c.units), c.bytes);
}

// Both numbers count units, and the text has seven: five letters and a surrogate pair at 5 and 6.
// A range may split the pair, so (4, 2) writes 'o' and the lone high half in three bytes. A
// negative start uses up part of the count: (-2, 3) covers -2, -1 and 0, leaving just "h".
TEST(UTF16StringTest, ToUTF8TakesARangeAndCutsItToTheText) {
    C_UTF16String s("h\xC3\xA9llo\xF0\x9F\x98\x80");
    RValue out;
    // The same value receives every result in turn, so it has to be initialised before the first
    // call and is released once after the loop.
    RValue_InitUndefined(&out);
    const struct {
        int first;
        int count;
        const char* text;
    } cases[] = {
        {0, 7, "h\xC3\xA9llo\xF0\x9F\x98\x80"},
        {1, 3, "\xC3\xA9ll"},
        {4, 2, "o\xED\xA0\xBD"},
        {5, 2, "\xF0\x9F\x98\x80"},
        {6, 1, "\xED\xB8\x80"},
        {5, 50, "\xF0\x9F\x98\x80"},
        {-2, 3, "h"},
        {9, 3, ""},
        {2, 0, ""},
    };
    for (const auto& c : cases) {
        s.ToUTF8(&out, c.first, c.count);
        // An assertion that ends the test, because the next line follows pRefString, which is
        // meaningful just for a string. Empty ranges must give a string too, not undefined.
        ASSERT_EQ(out.Kind(), VALUE_STRING);
        EXPECT_STREQ(out.pRefString->m_pString, c.text) << c.first << "," << c.count;
    }
    RValue_Release(&out);
}

TEST(UTF16StringTest, OwnedByAPointerValue) {
    RValue holder;
    // The cast makes the stored address that of the RValueOwnedObject base. No delete follows in
    // this test, since the flag set next gives the object to the holder.
    RValue_InitPointer(&holder, static_cast<RValueOwnedObject*>(new C_UTF16String("owned")));
    holder.flags = RVFLAG_OWNS_POINTER;
    RValue_Release(&holder);
    // There is no result to compare; the test passes when the release returns normally.
    SUCCEED();
}

// A -1 means no mapping or no digit. Mappings need not be symmetrical: U+1E9E lowers to U+00DF,
// yet U+00DF has no upper form here because its uppercase is two letters. Title can differ from
// upper, as for U+10D0, which is its own title form but has U+1C90 as upper.
TEST(UnicodeTableTest, Records) {
    const struct {
        int32_t cp;
        uint16_t category;
        uint16_t combining;
        uint16_t bidi;
        int32_t upper;
        int32_t lower;
        int32_t title;
        int32_t digit;
    } cases[] = {
        {0x41, UNICODE_Lu, 0, 0, -1, 0x61, -1, -1},         {0x61, UNICODE_Ll, 0, 0, 0x41, -1, 0x41, -1},
        {0xDF, UNICODE_Ll, 0, 0, -1, -1, -1, -1},           {0x17F, UNICODE_Ll, 0, 0, 0x53, -1, 0x53, -1},
        {0x130, UNICODE_Lu, 0, 0, -1, 0x69, -1, -1},        {0x1C5, UNICODE_Lt, 0, 0, 0x1C4, 0x1C6, 0x1C5, -1},
        {0x3A3, UNICODE_Lu, 0, 0, -1, 0x3C3, -1, -1},       {0x3C2, UNICODE_Ll, 0, 0, 0x3A3, -1, 0x3A3, -1},
        {0x10400, UNICODE_Lu, 0, 0, -1, 0x10428, -1, -1},   {0x1E9E, UNICODE_Lu, 0, 0, -1, 0xDF, -1, -1},
        {0x10D0, UNICODE_Ll, 0, 0, 0x1C90, -1, 0x10D0, -1}, {0x1F600, UNICODE_So, 0, 13, -1, -1, -1, -1},
        {0xD800, UNICODE_Cs, 0, 0, -1, -1, -1, -1},         {0xDFFF, UNICODE_Cs, 0, 0, -1, -1, -1, -1},
        {0xE000, UNICODE_Co, 0, 0, -1, -1, -1, -1},         {0xF0000, UNICODE_Co, 0, 0, -1, -1, -1, -1},
        {0x660, UNICODE_Nd, 0, 6, -1, -1, -1, 0},           {0x39, UNICODE_Nd, 0, 3, -1, -1, -1, 9},
        {0x300, UNICODE_Mn, 230, 8, -1, -1, -1, -1},        {0x903, UNICODE_Mc, 0, 0, -1, -1, -1, -1},
        {0x2028, UNICODE_Zl, 0, 12, -1, -1, -1, -1},        {0x2029, UNICODE_Zp, 0, 10, -1, -1, -1, -1},
        {0xA0, UNICODE_Zs, 0, 7, -1, -1, -1, -1},           {0xFEFF, UNICODE_Cf, 0, 9, -1, -1, -1, -1},
        {0x4E00, UNICODE_Lo, 0, 0, -1, -1, -1, -1},         {0x9FA5, UNICODE_Lo, 0, 0, -1, -1, -1, -1},
        {0xAC01, UNICODE_Lo, 0, 0, -1, -1, -1, -1},         {0x0, UNICODE_Cc, 0, 9, -1, -1, -1, -1},
        {0x378, UNICODE_Cn, 0, 0, -1, -1, -1, -1},          {0x10FFFF, UNICODE_Cn, 0, 0, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        const UnicodeCharInfo* info = Unicode_GetCharInfo(c.cp);
        // Names the code point, in decimal, in a failure of any of the checks below.
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(info->category, c.category);
        EXPECT_EQ(info->combiningClass, c.combining);
        EXPECT_EQ(info->bidiClass, c.bidi);
        EXPECT_EQ(info->upper, c.upper);
        EXPECT_EQ(info->lower, c.lower);
        EXPECT_EQ(info->title, c.title);
        EXPECT_EQ(info->decimalDigit, c.digit);
    }
}

// Compares addresses, not contents: values outside the range share the very record that the
// unassigned U+0378 uses. Callers therefore get a record to read for negative and too large
// values, not null.
TEST(UnicodeTableTest, CodePointsOutsideTheRangeUseRecordZero) {
    const UnicodeCharInfo* zero = Unicode_GetCharInfo(0x378);
    EXPECT_EQ(Unicode_GetCharInfo(0x110000), zero);
    EXPECT_EQ(Unicode_GetCharInfo(-1), zero);
    EXPECT_EQ(Unicode_GetCharInfo(0x7FFFFFFF), zero);
    EXPECT_EQ(zero->category, UNICODE_Cn);
    EXPECT_EQ(zero->upper, -1);
}

TEST(UnicodeTableTest, DecompositionKinds) {
    EXPECT_EQ(Unicode_GetCharInfo(0x41)->decompositionKind, 0);
    EXPECT_EQ(Unicode_GetCharInfo(0xE9)->decompositionKind, 1);   // canonical
    EXPECT_EQ(Unicode_GetCharInfo(0xA0)->decompositionKind, 3);   // <noBreak>
    EXPECT_EQ(Unicode_GetCharInfo(0xBD)->decompositionKind, 16);  // <fraction>
    // Hangul syllables are decomposed by arithmetic in Unicode, so a kind of 0 here does not prove
    // that a character has no decomposition.
    EXPECT_EQ(Unicode_GetCharInfo(0xAC00)->decompositionKind, 0);
}

// The answer is wider than the usual idea of white space: format characters (0xAD), spacing marks
// (0x903), surrogates and private use count as white, while non-spacing marks (0x300) and
// unassigned code points do not. Category alone does not settle controls, since 9 and 11 are white
// but 0x85 is not. 0x110000 is false like 0x378, whose record it shares.
TEST(UnicodeTableTest, WhiteSpaceReadsTheCategories) {
    const struct {
        int cp;
        bool white;
    } cases[] = {
        {32, true},      {9, true},       {11, true},       {160, true},       {8232, true},    {0x41, false},
        {0x85, false},   {0xAD, true},    {0x300, false},   {0x903, true},     {0x1680, true},  {0x2029, true},
        {0x3000, true},  {0xFEFF, true},  {0xD800, true},   {0xE000, true},    {0x4E00, false}, {0x378, false},
        {0xE0001, true}, {0xF0000, true}, {0x1F600, false}, {0x110000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JS_IsWhiteSpace(c.cp), c.white) << c.cp;
}

}  // namespace
