// Outputs come from tools/testgen/well512a.py, a separate transcription of
// the generator in Python.
#include "core/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

struct Known {
    int32_t seed;
    uint32_t first[8];
    uint32_t thousandth;
};

// clang-format off
const Known kKnown[] = {
    {0, {0x27C5F82Du, 0x15B1730Fu, 0xB48C6B74u, 0x6DE81C14u, 0xA6E448CDu, 0x23381BA2u, 0xFD25A10Eu, 0x6938BB3Du}, 0xB7697A86u},
    {1, {0xE8F5586Du, 0x7B746B10u, 0xD449196Bu, 0x288DF6AEu, 0x5024DBF4u, 0xD9C1B681u, 0xA9E55573u, 0x18BCCD39u}, 0xD32A11A4u},
    {-1, {0x231CF9D9u, 0x6CD802E6u, 0x08B06007u, 0x96E8D832u, 0x153056E3u, 0xD0BC12AAu, 0x515D7070u, 0x3BFC764Au}, 0x9881D23Du},
    {123456789, {0xDA81EDF1u, 0x911CE0C6u, 0xB1D4E1DBu, 0x4E6977A4u, 0x42C8127Au, 0x5A1DC4EAu, 0x1845BEE7u, 0x419D67FCu}, 0xF40DB3EDu},
    {INT32_MIN, {0x27C5F82Du, 0x15B1730Fu, 0xB48C6B74u, 0x6DE81C14u, 0xA6E448CDu, 0x23381BA2u, 0xFD25A10Eu, 0x6938BB3Du}, 0xB7697A86u},
};
// clang-format on

// Leaves the shared generator as the program finds it: current mask, seed 0.
class RandomTest : public ::testing::Test {
protected:
    void TearDown() override {
        Random_UseOldVersion(false);
        Random_Seed(0);
    }
};

void ExpectSequence(const Known& k) {
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Random_Next(), k.first[i]) << "seed " << k.seed << " output " << i;
    for (int i = 8; i < 999; ++i)
        Random_Next();
    EXPECT_EQ(Random_Next(), k.thousandth) << "seed " << k.seed;
}

// Runs before any other test of this program touches the generator.
TEST_F(RandomTest, SeededWithZeroBeforeAnythingRuns) {
    EXPECT_EQ(Random_GetSeed(), 0);
    ExpectSequence(kKnown[0]);
}

TEST_F(RandomTest, KnownSequences) {
    for (const Known& k : kKnown) {
        EXPECT_EQ(Random_Seed(k.seed), k.seed);
        EXPECT_EQ(Random_GetSeed(), k.seed);
        ExpectSequence(k);
    }
}

// The old mask differs from the current one only in bit 2, which the
// tempering step masks against a value shifted left by 5: both masks give
// the same sequence.
TEST_F(RandomTest, OldVersionMask) {
    for (const Known& k : kKnown) {
        Random_UseOldVersion(true);
        Random_Seed(k.seed);
        ExpectSequence(k);
        Random_UseOldVersion(false);
        Random_Seed(k.seed);
        ExpectSequence(k);
    }
}

TEST_F(RandomTest, ReseedingRestartsTheSequence) {
    Random_Seed(42);
    std::vector<uint32_t> first;
    for (int i = 0; i < 50; ++i)
        first.push_back(Random_Next());
    Random_Seed(42);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(Random_Next(), first[static_cast<size_t>(i)]);
}

TEST_F(RandomTest, IntStaysWithinTheMagnitude) {
    Random_Seed(7);
    bool seen[6] = {};
    for (int i = 0; i < 2000; ++i) {
        const int32_t v = Random_Int(-6);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 6);
        seen[v] = true;
        ASSERT_EQ(Random_Int(1), 0);
        ASSERT_EQ(Random_Int(0), 0);
        ASSERT_GE(Random_Int(INT32_MIN), 0);
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
}

TEST_F(RandomTest, IntIsTheOutputModuloTheMagnitude) {
    Random_Seed(1);
    EXPECT_EQ(Random_Int(1000), static_cast<int32_t>(0xE8F5586Du % 1000));
    EXPECT_EQ(Random_Int(-1000), static_cast<int32_t>(0x7B746B10u % 1000));
    EXPECT_EQ(Random_Int(0), 0);  // still draws 0xD449196B
    EXPECT_EQ(Random_Int(INT32_MIN), static_cast<int32_t>(0x288DF6AEu % 0x80000000u));
    EXPECT_EQ(Random_Next(), 0x5024DBF4u);
}

TEST_F(RandomTest, Real) {
    Random_Seed(1);
    EXPECT_DOUBLE_EQ(Random_Real(1.0), 0xE8F5586Du / 4294967296.0);
    EXPECT_EQ(Random_Real(0.0), 0.0);
    EXPECT_DOUBLE_EQ(Random_Real(-10.0), -10.0 * (0xD449196Bu / 4294967296.0));
    Random_Seed(3);
    for (int i = 0; i < 10000; ++i) {
        const double u = Random_Real(1.0);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

}  // namespace
