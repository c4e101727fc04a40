// Numbers, trigonometry and geometry. Expected values come from Python:
// plain floats for the double builtins, struct-packed single-precision
// floats for the ones computed in single precision.
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "builtins_test_util.h"

namespace {

using btest::Value;

// Adds nothing to BuiltinsTest. Its own type gives these tests their suite name and lets the free
// function ExpectExact take the running fixture and go through its Call.
class MathTest : public btest::BuiltinsTest {};

// One row of a table: the builtin called, its arguments as plain numbers and the result. The
// result is compared with ==, so expected has to carry enough digits to give back the very same
// double.
struct Case {
    const char* name;
    std::vector<double> args;
    double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// A failed row then reads as a call, such as logn(3, 81).
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name << "(";
    for (size_t i = 0; i < c.args.size(); ++i)
        *os << (i ? ", " : "") << c.args[i];
    *os << ")";
}

// Keeps the order of the numbers. An empty list gives no arguments at all, which is how the {}
// rows for mean, median, min, max and choose call their builtin.
std::vector<Value> Values(const std::vector<double>& numbers) {
    std::vector<Value> values;
    for (double d : numbers)
        values.emplace_back(d);
    return values;
}

// A free function has no fixture of its own, hence the pointer. The ASSERT on the kind returns
// from this helper, so a row with the wrong kind skips the rest of its table, while a wrong number
// is noted and the next row runs. Since == holds between 0.0 and -0.0, a row expecting 0 accepts
// either sign.
void ExpectExact(MathTest* test, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Value result = test->Call(c.name, Values(c.args));
        ASSERT_EQ(result.Kind(), VALUE_REAL) << testing::PrintToString(c);
        EXPECT_EQ(result.Real(), c.expected) << testing::PrintToString(c);
    }
}

// Rounding takes halves to the even neighbour: 2.5 gives 2 and 3.5 gives 4, but 2.5000000001 gives
// 3. The result has to fit an int32: 2147483647.4 still rounds to 2147483647, while 3e9, -3e9 and
// 1e300 come out as -2147483648. floor has no such limit and hands 1e300 back. frac keeps the sign
// of its argument, so -1.5 gives -0.5.
TEST_F(MathTest, RoundingAndParts) {
    ExpectExact(this, {
                          {"round", {0.5}, 0},
                          {"round", {1.5}, 2},
                          {"round", {2.5}, 2},
                          {"round", {3.5}, 4},
                          {"round", {-0.5}, 0},
                          {"round", {-1.5}, -2},
                          {"round", {-2.5}, -2},
                          {"round", {2.5000000001}, 3},
                          {"round", {-7.4}, -7},
                          {"round", {2147483647.4}, 2147483647},
                          {"round", {3e9}, -2147483648.0},
                          {"round", {-3e9}, -2147483648.0},
                          {"round", {1e300}, -2147483648.0},
                          {"floor", {-2.5}, -3},
                          {"floor", {1e300}, 1e300},
                          {"ceil", {-2.5}, -2},
                          {"ceil", {4.0000001}, 5},
                          {"abs", {-3.25}, 3.25},
                          {"sign", {-0.0}, 0},
                          {"sign", {-1e-300}, -1},
                          {"sign", {42}, 1},
                          {"frac", {2.75}, 0.75},
                          {"frac", {-1.5}, -0.5},
                          {"sqr", {-1.5}, 2.25},
                          {"sqrt", {2}, 1.4142135623730951},
                      });
}

// logn takes the base first: logn(3, 81) is 4 because 3 to the fourth is 81. The two angle
// conversions show which pi is used: 180 / 3.1415927410125732 is 57.29577791868205, whereas pi in
// double precision would give 57.29577951308232 and fail the exact comparison.
TEST_F(MathTest, LogarithmsAndPowers) {
    ExpectExact(this, {
                          {"exp", {1}, 2.718281828459045},
                          {"ln", {10}, 2.302585092994046},
                          {"log2", {8}, 3},
                          {"log10", {1000}, 3},
                          {"logn", {3, 81}, 4},
                          {"power", {2, 0.5}, 1.4142135623730951},
                          {"power", {-8, 3}, -512},
                          // pi rounded to single precision, in double arithmetic
                          {"degtorad", {180}, 3.1415927410125732},
                          {"radtodeg", {1}, 57.29577791868205},
                      });
}

// The undefined kind shows that the builtin wrote no result, unlike the inverse functions further
// down, which answer 0.
TEST_F(MathTest, SqrtOfNegativeReportsAndSetsNoResult) {
    Value result = Call("sqrt", {-4});
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    // An ASSERT, because the lines below index the first report and must not run on an empty list.
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].text, "Cannot apply sqrt to negative number.");
    EXPECT_FALSE(host.reports[0].fatal);
}

// The expected values are single-precision results widened to double: sin(1) is 0.8414709568023682
// here, against 0.8414709848078965 in double precision. The sine of pi in single precision would
// be about -8.7e-8, yet exactly 0 is required. arctan2 and darctan2 take y before x, so
// darctan2(1, -1) lies in the second quadrant at 135 degrees.
TEST_F(MathTest, SinglePrecisionTrigonometry) {
    ExpectExact(this, {
                          {"sin", {1}, 0.8414709568023682},
                          {"cos", {1}, 0.5403022766113281},
                          {"tan", {1}, 1.5574077367782593},
                          {"sin", {3.141592653589793}, 0},  // snapped
                          {"dsin", {30}, 0.5},
                          {"dcos", {90}, 0},
                          {"dtan", {45}, 1},
                          {"arcsin", {0.5}, 0.5235987901687622},
                          {"arccos", {0}, 1.5707963705062866},
                          {"darcsin", {0.5}, 30},
                          {"darccos", {0.5}, 60},
                          {"arctan2", {1, 1}, 0.7853981852531433},
                          {"darctan2", {1, -1}, 135},
                          {"darctan", {1}, 45},
                      });
}

// Every case of tests/data/builtins/single_math.txt (written by
// tools/testgen/single_math.py): the result bit for bit, as the double
// functions rounded to single precision give it.
TEST_F(MathTest, SinglePrecisionResultsMatchTheDoubleFunctionsRoundedOnAGrid) {
    std::ifstream file(std::string(RUNNER_TEST_DATA) + "/builtins/single_math.txt");
    ASSERT_TRUE(file.good());
    std::string line;
    int cases = 0;
    int wrong = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        // Splits the row on white space. The first word names the builtin, the last holds the
        // expected bits in hexadecimal and those between are arguments.
        for (std::string word; fields >> word;)
            words.push_back(word);
        // Name, one argument and the bits are the least a row can hold. A blank line fails here
        // too.
        ASSERT_GE(words.size(), 3u) << line;
        std::vector<double> args;
        // Runs from the second word to the last but one, so a row of four words gives two
        // arguments.
        for (size_t i = 1; i + 1 < words.size(); ++i) {
            double value = 0;
            const std::string& word = words[i];
            // from_chars ignores the locale, so a decimal point in the file reads the same on any
            // machine.
            ASSERT_EQ(std::from_chars(word.data(), word.data() + word.size(), value).ec, std::errc()) << line;
            args.push_back(value);
        }
        uint32_t bits = static_cast<uint32_t>(std::stoul(words.back(), nullptr, 16));
        float expected;
        // Copies the bit pattern into the float without converting the number: 3f000000 becomes
        // 0.5.
        std::memcpy(&expected, &bits, sizeof expected);
        Value result = Call(words[0].c_str(), Values(args));
        ASSERT_EQ(result.Kind(), VALUE_REAL) << line;
        ++cases;
        // Widening a float to double is exact, so a result that carries more than single precision
        // counts as wrong even if it would round to the expected float.
        if (result.Real() != static_cast<double>(expected)) {
            // Prints the first ten mismatches in full. Later ones are just counted, and the check
            // after the loop gives the total.
            if (++wrong <= 10)
                ADD_FAILURE() << line << ": got " << std::setprecision(17) << result.Real() << ", expected "
                              << expected;
        }
    }
    // Guards against a file that is empty or cut short, which would otherwise pass with no
    // mismatch.
    EXPECT_GT(cases, 3000);
    EXPECT_EQ(wrong, 0) << "of " << cases;
}

// 1.5 lies outside the range -1 to 1 of a sine or cosine. The degree forms report under the radian
// name, so darcsin names arcsin().
TEST_F(MathTest, InverseOutsideRangeReportsAndGivesZero) {
    struct {
        const char* name;
        const char* message;
    } cases[] = {{"arcsin", "Error in function arcsin()."},
                 {"darcsin", "Error in function arcsin()."},
                 {"arccos", "Error in function arccos()."},
                 {"darccos", "Error in function arccos()."}};
    for (const auto& c : cases) {
        // Drops the previous row's report, so that the comparison below sees exactly one message.
        host.reports.clear();
        EXPECT_EQ(Real(c.name, {1.5}), 0) << c.name;
        ASSERT_EQ(ReportTexts(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_FALSE(host.reports[0].fatal);
    }
}

// The y axis points down and angles run anticlockwise: a target at y = 10 lies at 270 degrees, and
// lengthdir_y(10, 90) is -10. Equal points give direction 0. lengthdir_x turns 3.00004 into 3 but
// leaves 2.99996 as the nearest float. angle_difference stays from -180 up to but not including
// 180: 10 - 350 = -340 becomes 20, 725.5 + 3.25 = 728.75 becomes 8.75, and 180 becomes -180.
TEST_F(MathTest, Geometry) {
    ExpectExact(this, {
                          // the single-precision square root of 2
                          {"point_distance", {0, 0, 1, 1}, 1.41421353816986083984375},
                          {"point_distance_3d", {1, 2, 3, 4, 6, 15}, 13},
                          {"point_distance", {0.1, 0.2, 0.7, -0.9}, 1.2529964447021484},
                          {"point_direction", {0, 0, 1, 1}, 315},
                          {"point_direction", {0, 0, 1, -1}, 45},
                          {"point_direction", {5, 5, 5, 5}, 0},
                          {"point_direction", {0, 0, 0, 10}, 270},
                          {"point_direction", {0, 0, 0, -10}, 90},
                          {"point_direction", {0, 0, -3, 4}, 233.13009643554688},
                          {"point_direction", {0, 0, -20, -15}, 143.13009643554688},
                          {"point_direction", {1.5, 2.25, -7.125, 3.5}, 188.24632263183594},
                          {"lengthdir_x", {10, 90}, 0},
                          {"lengthdir_y", {10, 90}, -10},
                          {"lengthdir_x", {10, 45}, 7.071067810058594},
                          {"lengthdir_y", {10, 45}, -7.071067810058594},
                          {"lengthdir_x", {7, 200}, -6.577848434448242},
                          {"lengthdir_y", {7, 200}, 2.39414119720459},
                          {"lengthdir_x", {3.00004, 0}, 3},
                          {"lengthdir_x", {-3.00004, 0}, -3},
                          {"lengthdir_x", {2.99996, 0}, 2.9999599456787109},
                          {"angle_difference", {10, 350}, 20},
                          {"angle_difference", {350, 10}, -20},
                          {"angle_difference", {180, 0}, -180},
                          {"angle_difference", {725.5, -3.25}, 8.75},
                          {"dot_product", {0.1, 0.2, 0.4, 0.3}, 0.1},
                          {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
                          {"dot_product_normalised", {3, 4, 4, 3}, 0.96},
                          {"dot_product_3d_normalised", {1, 0, 0, 0.1, 0.2, 0.3}, 0.26726122109897954},
                      });
}

// When the bounds cross, the upper one wins: clamp(5, 10, 0) is 0. A median of an even count takes
// the upper of the two middle values instead of their mean, so 1, 2, 3, 4 gives 3. Calls without
// arguments answer 0.
TEST_F(MathTest, ClampLerpMeanMedian) {
    ExpectExact(this, {
                          {"clamp", {5, 10, 0}, 0},
                          {"clamp", {-5, 0, 10}, 0},
                          {"clamp", {15, 0, 10}, 10},
                          {"lerp", {2, 10, 0.25}, 4},
                          {"mean", {}, 0},
                          {"mean", {1, 2, 4}, 7.0 / 3.0},
                          {"median", {}, 0},
                          {"median", {1, 2, 3, 4}, 3},
                          {"median", {9, -1, 5}, 5},
                          {"min", {}, 0},
                          {"max", {}, 0},
                          {"min", {3, -2, 7}, -2},
                          {"max", {3, -2, 7}, 7},
                          {"min3", {3, 1, 2}, 1},
                          {"max3", {3, 1, 2}, 3},
                          {"choose", {}, 0},
                      });
}

TEST_F(MathTest, MinAndMaxReturnTheWinningArgumentItself) {
    // "1" reads as the number 1 and wins: the text itself comes back.
    Value smallest = Call("min", {3, "1", 2});
    EXPECT_EQ(smallest.Text(), "1");
    // Ties keep the earliest argument.
    Value tie = Call("max", {Value::Int32(5), 5.0, "5"});
    // The three arguments are equal as numbers and differ in kind, so the int32 kind proves that
    // the first one came back.
    EXPECT_EQ(tie.Kind(), VALUE_INT32);
    Value three = Call("max3", {"9", 8, 7});
    EXPECT_EQ(three.Text(), "9");
}

// NaN compares false with everything, which breaks the ordering a sort by < relies on. The
// expected 3 is the middle of 1, 2, 3, nan, nan, the order with the NaN texts last.
TEST_F(MathTest, MedianSortsTextsReadingAsNaNWithoutFault) {
    Value result = Call("median", {"nan", 3, 1, "nan", 2});
    ASSERT_EQ(result.Kind(), VALUE_REAL);
    EXPECT_EQ(result.Real(), 3);
}

// 1 and -0.1 are refused without a change, while 0 is accepted. The epsilon is a global, so the
// old value is put back at the end for the tests that follow.
TEST_F(MathTest, EpsilonChangesOnlyInsideItsRange) {
    double saved = g_MathEpsilon;
    EXPECT_EQ(Real("math_get_epsilon"), 1e-10);
    EXPECT_EQ(Call("math_set_epsilon", {0.001}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Real("math_get_epsilon"), 0.001);
    Call("math_set_epsilon", {1});
    Call("math_set_epsilon", {-0.1});
    EXPECT_EQ(Real("math_get_epsilon"), 0.001);
    Call("math_set_epsilon", {0});
    EXPECT_EQ(g_MathEpsilon, 0.0);
    g_MathEpsilon = saved;
}

// Argument positions count from 1 in the message, and the number in brackets is the kind of the
// value passed. The report is fatal, but the test's host lets the call go on, and it answers 0.
TEST_F(MathTest, WrongKindIsReportedByTheGetterWithTheBuiltinsName) {
    EXPECT_EQ(Real("sin", {"x"}), 0);
    ASSERT_EQ(ReportTexts(), std::vector<std::string>{"sin argument 1 incorrect type (1) expecting a Number (QVGF)"});
    EXPECT_TRUE(host.reports[0].fatal);
}

// The cosine row tells a zero argument from a zero result: cos(0) is 1.
TEST_F(MathTest, NonFiniteArgumentsReadAsZero) {
    EXPECT_EQ(Real("abs", {-std::numeric_limits<double>::infinity()}), 0);
    EXPECT_EQ(Real("cos", {std::numeric_limits<double>::quiet_NaN()}), 1);
}

// reads is how many arguments the builtin needs. Each count below it is tried, so point_distance
// runs with 0, 1, 2 and 3, and none may touch the result.
TEST_F(MathTest, TooFewArgumentsLeaveTheResultAlone) {
    struct {
        const char* name;
        int reads;
    } cases[] = {{"abs", 1}, {"point_distance", 4}, {"string_copy", 3}, {"angle_difference", 2}, {"clamp", 3}};
    // Six values cover the largest count tried, and args points into this array, so it must
    // outlive the calls.
    Value ones[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    RValue* args[6];
    for (int i = 0; i < 6; ++i)
        args[i] = &ones[i].v;
    for (const auto& c : cases) {
        for (int argc = 0; argc < c.reads; ++argc) {
            Value result;
            // With no arguments the list itself is null, so the count has to be checked before the
            // list is read.
            Builtin_CallByIndex(nullptr, nullptr, result.v, argc, Index(c.name), argc > 0 ? args : nullptr);
            EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << c.name << " with " << argc;
        }
    }
}

// Calls the helpers directly, so no fixture is needed. They return floats, hence the f on the
// expected values. The last two lines pin the range of the difference: -180 stays as it is and two
// full turns vanish.
TEST(MathHelpers, PointDirectionAndLengthDir) {
    EXPECT_EQ(Math_PointDirection(0, 0, -1, 0), 180.0f);
    EXPECT_EQ(Math_LengthDirX(1, 30), 0.8660253882408142f);
    EXPECT_EQ(Math_LengthDirY(1, 30), -0.5f);
    EXPECT_EQ(Math_AngleDifference(0, 180), -180.0f);
    EXPECT_EQ(Math_AngleDifference(-720, 0), 0.0f);
}

}  // namespace
