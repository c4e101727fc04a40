/*
 * Checks the conversions from double to integer and the half-to-even rounding against fixed
 * answers, chosen around the integer limits, NaN, infinity and ties. The rounding answers are
 * repeated under four floating-point rounding modes. The caller's mode is then put back before
 * results are compared with the C library, whose answer follows the mode.
 */
#include "core/number_conv.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
const double kInf = std::numeric_limits<double>::infinity();

// Answers of the x86 truncating conversions (cvttsd2si): out of range and NaN
// give the integer's minimum.
TEST(NumberConvTest, RealToInt32) {
    struct Case {
        double d;
        int32_t expected;
    };
    // The range applies to the truncated value, not the input: 2147483647.99 still fits, while
    // 2147483648.0 is the first value too large.
    const Case cases[] = {
        {3.99, 3},
        {-3.99, -3},
        {2147483647.99, 2147483647},
        {-2147483648.99, kMin32},
        {2147483648.0, kMin32},
        {1e10, kMin32},
        {-1e10, kMin32},
        {NAN, kMin32},
        {kInf, kMin32},
        {-kInf, kMin32},
        {-0.0, 0},
        {-2147483649.0, kMin32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Num_RealToInt32(c.d), c.expected) << c.d;
}

TEST(NumberConvTest, RealToInt64AndUInt32) {
    EXPECT_EQ(Num_RealToInt64(-9223372036854775808.0), kMin64);
    EXPECT_EQ(Num_RealToInt64(9223372036854775808.0), kMin64);
    // This is 2^63 - 1024, the largest double below 2^63, since neighbours there are 1024 apart.
    EXPECT_EQ(Num_RealToInt64(9223372036854774784.0), 9223372036854774784);
    EXPECT_EQ(Num_RealToInt64(NAN), kMin64);
    EXPECT_EQ(Num_RealToInt64(-1e300), kMin64);
    EXPECT_EQ(Num_RealToInt64(-2.5), -2);
    // Truncation comes first, then reduction modulo 2^32: 4294967297.9 becomes 4294967297, which
    // leaves 1.
    EXPECT_EQ(Num_RealToUInt32Wrap(-1.0), 4294967295u);
    EXPECT_EQ(Num_RealToUInt32Wrap(4294967296.0), 0u);
    EXPECT_EQ(Num_RealToUInt32Wrap(4294967297.9), 1u);
    EXPECT_TRUE(Num_IsNonFinite(NAN));
    EXPECT_TRUE(Num_IsNonFinite(-kInf));
    EXPECT_FALSE(Num_IsNonFinite(1e308));
    // Keeps the function usable in constant expressions, where a plain cast of an out-of-range
    // double would not compile.
    static_assert(Num_RealToInt32(1e10) == kMin32);
}

// Ties go to the even neighbour in every rounding mode: the mode of the
// moment (which an extension may change) never reaches these answers.
TEST(NumberConvTest, RoundHalfEvenIgnoresTheRoundingMode) {
    struct Case {
        double d;
        double expected;
    };
    // 0.49999999999999994 is the double just below 0.5; adding 0.5 and taking the floor would give
    // 1. From 4503599627370496 (2^52) upward doubles have no fraction and must come back
    // unchanged.
    const Case cases[] = {
        {0.5, 0.0},
        {1.5, 2.0},
        {2.5, 2.0},
        {3.5, 4.0},
        {-0.5, -0.0},
        {-1.5, -2.0},
        {-2.5, -2.0},
        {2.4999999999999996, 2.0},
        {2.5000000000000004, 3.0},
        {-0.4, -0.0},
        {0.49999999999999994, 0.0},
        {1e300, 1e300},
        {4503599627370497.0, 4503599627370497.0},
        {4503599627370496.5, 4503599627370496.0},
        {-7.6, -8.0},
        {kInf, kInf},
        {-kInf, -kInf},
    };
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    const int saved = std::fegetround();
    for (int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const Case& c : cases) {
            double r = Num_RoundHalfEven(c.d);
            EXPECT_EQ(r, c.expected) << c.d << " in mode " << mode;
            // 0.0 and -0.0 compare equal, so the sign needs its own check: -0.4 must give -0.0.
            EXPECT_EQ(std::signbit(r), std::signbit(c.expected)) << c.d << " in mode " << mode;
        }
        EXPECT_TRUE(std::isnan(Num_RoundHalfEven(NAN)));
        EXPECT_EQ(Num_RoundToInt32(2.5), 2);
        EXPECT_EQ(Num_RoundToInt32(-3.5), -4);
        EXPECT_EQ(Num_RoundToInt32(2147483647.4), 2147483647);
        // The tie goes to the even 2147483648, which no longer fits, hence the minimum.
        EXPECT_EQ(Num_RoundToInt32(2147483647.5), kMin32);
        EXPECT_EQ(Num_RoundToInt32(NAN), kMin32);
    }
    // Must precede the loop below, because nearbyint rounds by the current mode.
    std::fesetround(saved);
    // In the default mode the answers are the C library's rint on a grid of
    // quarters, halves included.
    for (int i = -4000; i <= 4000; ++i) {
        double d = i * 0.25;
        EXPECT_EQ(Num_RoundHalfEven(d), std::nearbyint(d)) << d;
        EXPECT_EQ(std::signbit(Num_RoundHalfEven(d)), std::signbit(std::nearbyint(d))) << d;
    }
}

}  // namespace
