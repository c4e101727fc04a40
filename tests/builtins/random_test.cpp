// Random builtins against tests/data/builtins/random_expected.py, a Python
// transcription of the generator and of the draws' arithmetic.
#include <cstdint>

#include "builtins_test_util.h"
#include "core/random.h"

namespace {

using btest::Value;

// Fixture whose helpers reseed the generator and collect runs of draws. A test that compares exact
// values calls Seed first, because each draw moves the generator on.
class RandomTest : public btest::BuiltinsTest {
protected:
    void Seed(int32_t seed) { Call("random_set_seed", {seed}); }
    // Repeats one builtin count times in a row without reseeding, so the results are consecutive
    // outputs of the generator.
    std::vector<double> Draw(const char* name, std::vector<double> args, int count) {
        std::vector<double> results;
        for (int i = 0; i < count; ++i) {
            // The argument list is rebuilt on each pass because the call below moves it away.
            std::vector<Value> values;
            for (double d : args)
                values.emplace_back(d);
            results.push_back(Real(name, std::move(values)));
        }
        return results;
    }
};

TEST_F(RandomTest, KnownSequences) {
    Seed(0);
    EXPECT_EQ(Real("random", {1}), 0.15536452387459576);
    Seed(0);
    EXPECT_EQ(Draw("random", {10}, 3),
              (std::vector<double>{1.5536452387459576, 0.8473891369067132, 7.052676351740956}));
    Seed(12345);
    EXPECT_EQ(Draw("irandom", {5}, 6), (std::vector<double>{4, 2, 1, 0, 0, 3}));
    // The same seed with the negated argument gives the same magnitudes with the sign flipped: 4,
    // 2, 1 becomes -4, -2, -1.
    Seed(12345);
    EXPECT_EQ(Draw("irandom", {-5}, 6), (std::vector<double>{-4, -2, -1, 0, 0, -3}));
    Seed(7);
    // The bounds are given high to low here, and the draws still fall between 1 and 10.
    EXPECT_EQ(Draw("irandom_range", {10, 1}, 6), (std::vector<double>{6, 9, 4, 7, 4, 4}));
    Seed(7);
    EXPECT_EQ(Draw("irandom", {1e12}, 2), (std::vector<double>{254515145247, 418834202184}));
    Seed(3);
    EXPECT_EQ(Draw("random_range", {7.5, 2.5}, 2), (std::vector<double>{6.908043012954295, 4.6589588723145425}));
}

TEST_F(RandomTest, ChooseReturnsTheDrawnArgument) {
    Seed(99);
    std::string picks;
    for (int i = 0; i < 8; ++i)
        picks += Text("choose", {"a", "b", "c", "d"});
    // As argument positions counted from 0, the picks are 0, 3, 2, 1, 1, 2, 2, 1.
    EXPECT_EQ(picks, "adcbbccb");
}

TEST_F(RandomTest, DegenerateBounds) {
    Seed(1);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Real("irandom", {0}), 0);
        EXPECT_EQ(Real("irandom_range", {5, 5}), 5);
        double d = Real("irandom_range", {10, 1});
        EXPECT_TRUE(d >= 1 && d <= 10) << d;
        EXPECT_EQ(Real("random", {0}), 0);
    }
}

TEST_F(RandomTest, ExtremeBoundsStayInRange) {
    Seed(5);
    for (int i = 0; i < 50; ++i) {
        double low = Real("irandom", {-1e30});  // reads as the smallest 64-bit integer
        EXPECT_TRUE(low <= 0 && low >= -9223372036854775808.0) << low;
        double any = Real("irandom_range", {-9.2e18, 9.2e18});
        EXPECT_TRUE(any >= -9.2e18 && any <= 9.2e18) << any;
    }
}

TEST_F(RandomTest, SeedReadsBackUnsigned) {
    // The seed goes in as a signed 32-bit value and comes back unsigned, so -1 reads as 2^32 - 1.
    Seed(-1);
    EXPECT_EQ(Real("random_get_seed"), 4294967295.0);
    Seed(123);
    EXPECT_EQ(Real("random_get_seed"), 123);
}

TEST_F(RandomTest, SameSeedSameRun) {
    auto run = [this] {
        std::vector<double> all;
        Seed(2024);
        for (double d : Draw("random", {100}, 3))
            all.push_back(d);
        for (double d : Draw("irandom", {1000}, 3))
            all.push_back(d);
        all.push_back(Real("choose", {1, 2, 3, 4, 5}));
        return all;
    };
    EXPECT_EQ(run(), run());
}

TEST_F(RandomTest, RandomizeSeedsWithWhatItReturns) {
    double seed = Real("randomize");
    // The returned seed may be negative, so it goes through int32_t and then uint32_t to match the
    // unsigned form that random_get_seed reports.
    EXPECT_EQ(Real("random_get_seed"), static_cast<double>(static_cast<uint32_t>(static_cast<int32_t>(seed))));
    std::vector<double> after = Draw("random", {1}, 3);
    // Reseeding with the returned number must replay the three draws taken straight after
    // randomize.
    Seed(static_cast<int32_t>(seed));
    EXPECT_EQ(Draw("random", {1}, 3), after);
}

TEST_F(RandomTest, FlagBuiltinsAnswerZero) {
    Value result = Call("random_use_old_version", {1});
    EXPECT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.Real(), 0);
    Call("random_use_old_version", {0});
    EXPECT_EQ(Real("random_set_seed", {0}), 0);
}

TEST(RandomInt64, FoldsTwoOutputsIntoTheBound) {
    Random_Seed(7);
    // irandom(1e12) draws with the bound 1e12 + 1.
    EXPECT_EQ(Math_RandomInt64(1000000000001), 254515145247);
    Random_Seed(12345);
    // A negative bound mirrors the positive case: -6 is the bound behind irandom(-5), whose first
    // draw from seed 12345 is also -4.
    EXPECT_EQ(Math_RandomInt64(-6), -4);
    EXPECT_EQ(Math_RandomInt64(0), 0);
    Random_Seed(0);
}

}  // namespace
