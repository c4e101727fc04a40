// The engine's atof: only the decimal syntax counts. Expected values are the
// decimal prefixes read by Python's float().
#include "core/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct Case {
    const char* text;
    double expected;
};

const Case kCases[] = {
    // What the C library alone would read: infinity, NaN and hexadecimal forms.
    {"information", 0},
    {"nancy", 0},
    {"0x1A", 0},
    {"-0x1A", -0.0},
    {"0X10", 0},
    {"0x1p3", 0},
    {"inf", 0},
    {"-INF", 0},
    {"infinity", 0},
    {"Infinity", 0},
    {"NaN", 0},
    {"nan(123)", 0},
    // Decimal prefixes.
    {"12.5abc", 12.5},
    {"  \t\n\v\f\r-3e2x", -300},
    {"+.5", 0.5},
    {"5.", 5},
    {"1e", 1},
    {"1e+", 1},
    {"1E-2", 0.01},
    {"2.5e+1q", 25},
    {"007", 7},
    {"1,5", 1},
    {"1.2.3", 1.2},
    {"0.1", 0.1},
    {"123456789012345678901234567890", 1.2345678901234568e+29},
    {"1e999", kInf},
    {"-1e999", -kInf},
    {"1e-999", 0},
    {"4.9e-324", 5e-324},
    // No number at all.
    {"", 0},
    {".", 0},
    {"-", 0},
    {"+-1", 0},
    {"-.e5", 0},
    {"e5", 0},
    {"\xC2\xA0"
     "7",
     0},  // U+00A0 is not C white space
};

TEST(DecimalTextTest, OnlyTheDecimalSyntaxIsANumber) {
    for (const Case& c : kCases) {
        double d = Num_TextToReal(c.text);
        EXPECT_EQ(d, c.expected) << '"' << c.text << '"';
        EXPECT_EQ(std::signbit(d), std::signbit(c.expected)) << '"' << c.text << '"';
    }
    EXPECT_EQ(Num_TextToReal(nullptr), 0.0);
}

TEST(DecimalTextTest, LongLiteralsAreReadWholeAndNoFurther) {
    // 0.000...0001 with a hundred zeros, then hexadecimal digits that the C
    // library would read on.
    std::string text = "0." + std::string(100, '0') + "1" + "x1p4";
    EXPECT_EQ(Num_TextToReal(text.c_str()), 1e-101);
    std::string digits = std::string(300, '9') + "e-300";
    EXPECT_EQ(Num_TextToReal(digits.c_str()), 1.0);
}

TEST(DecimalTextTest, ScanStopsWhereTheLiteralEnds) {
    struct {
        const char* text;
        size_t length;
    } cases[] = {{"12.5abc", 4}, {"-1e+5x", 5}, {"1e+x", 1}, {".5e", 2}, {"-.", 0}, {"x1", 0}, {"0x10", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<size_t>(Num_ScanDecimal(c.text) - c.text), c.length) << c.text;
}

}  // namespace
