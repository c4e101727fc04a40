#include "core/number_conv.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(Num_RealToInt64(9223372036854774784.0), 9223372036854774784);
    EXPECT_EQ(Num_RealToInt64(NAN), kMin64);
    EXPECT_EQ(Num_RealToInt64(-1e300), kMin64);
    EXPECT_EQ(Num_RealToInt64(-2.5), -2);
    EXPECT_EQ(Num_RealToUInt32Wrap(-1.0), 4294967295u);
    EXPECT_EQ(Num_RealToUInt32Wrap(4294967296.0), 0u);
    EXPECT_EQ(Num_RealToUInt32Wrap(4294967297.9), 1u);
    EXPECT_TRUE(Num_IsNonFinite(NAN));
    EXPECT_TRUE(Num_IsNonFinite(-kInf));
    EXPECT_FALSE(Num_IsNonFinite(1e308));
    static_assert(Num_RealToInt32(1e10) == kMin32);
}

}  // namespace
