/*
 * Checks the conversion of doubles to decimal text at three levels: generating digits from an
 * integer mantissa and a binary exponent, laying out given digits as plain or exponent text, and
 * the combined formatter that takes a double. Small tables pin exact texts, and the buffer tests
 * fill memory with a marker byte to see what was written. The last test builds a repeatable set of
 * doubles, writes their bit patterns to a temporary file, runs a Python script on it and compares
 * the answers line by line. Values travel as bits there, so nothing is lost on the way between the
 * two programs.
 */
#include "core/dtoa.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A refused conversion comes back as "<null>", so it shows up as a text mismatch instead of a null
// dereference. The returned pointer must address the terminator, which is why its distance from
// the start has to equal strlen.
std::string Format(double value, int precision = 0, int bufferSize = 256) {
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    char* end = Dtoa_FormatDouble(buffer.data(), &value, precision, bufferSize);
    if (end == nullptr) return "<null>";
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(static_cast<size_t>(end - buffer.data()), std::strlen(buffer.data()));
    return buffer.data();
}

double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    return d;
}

// Comparing bits tells 0.0 from -0.0, which == would treat as equal.
uint64_t ToBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof(bits));
    return bits;
}

// Precision 0 asks for the fewest digits that still identify the double. With k digits, the plain
// layout holds while decpt is at most k + 20: 1e21 has k = 1 and decpt 22, so it turns to exponent
// form, while 1.23e22 has k = 3 and decpt 23 and stays plain. On the small side 1e-6 is plain and
// 1e-7 is not. 9007199254740993 is 2^53 + 1, which no double holds, so the literal itself already
// rounds to the even neighbour.
TEST(Dtoa, ShortestTextExamples) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1e21, "1e+21"},
        {1.5e21, "1500000000000000000000"},  // decpt 22 is not beyond k + 20 = 22
        {1.23e22, "12300000000000000000000"},
        {1.234e22, "12340000000000000000000"},
        {1e22, "1e+22"},
        {1e20, "100000000000000000000"},
        {1e-6, "0.000001"},
        {1.5e-6, "0.0000015"},
        {1e-7, "1e-7"},
        {1.2345e-7, "1.2345e-7"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {-123.456, "-123.456"},
        {1.0, "1"},
        {-1.5, "-1.5"},
        {100.0, "100"},
        {0.30000000000000004, "0.30000000000000004"},
        {9007199254740993.0, "9007199254740992"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {3 * std::numeric_limits<double>::denorm_min(), "1.5e-323"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {0.0, "0"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.value), c.text);
}

// Exact ties go to the even digit: 2.5 gives 2, 3.5 gives 4 and -7.25 gives -7.2. Trailing zeros
// are dropped, so 1.0 at 17 digits is just "1", but zeros needed for the magnitude are filled in,
// as in 120000.
TEST(Dtoa, SignificantDigitsExamples) {
    struct Case {
        double value;
        int precision;
        const char* text;
    };
    const Case cases[] = {
        {1.0 / 3, 5, "0.33333"},
        {2.0 / 3, 3, "0.667"},
        {2.5, 1, "2"},
        {3.5, 1, "4"},
        {123456, 2, "120000"},
        {1e21, 3, "1e+21"},
        {0.5, 1, "0.5"},
        {1.0, 17, "1"},
        {0.1, 20, "0.10000000000000000555"},
        {-7.25, 2, "-7.2"},
        {-0.0, 4, "-0"},
        {1.0 / 3, -4, "0.3333333333333333"},  // a negative precision asks for the shortest digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.value, c.precision), c.text) << c.value << " " << c.precision;
}

TEST(Dtoa, ExtremesReadBackToThemselves) {
    // The largest double, the smallest subnormal, the smallest normal and the largest subnormal,
    // where the spacing of doubles changes or ends.
    for (double d : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::min(), std::nextafter(std::numeric_limits<double>::min(), 0.0)}) {
        const std::string text = Format(d);
        double back = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(result.ec, std::errc()) << text;
        EXPECT_EQ(ToBits(back), ToBits(d)) << text;
    }
}

TEST(Dtoa, BufferBelowPrecisionPlusTenYieldsNullWithoutWriting) {
    struct Case {
        double value;
        int precision;
        int size;
    };
    // The size must be at least precision + 10, so 14 fails for precision 5 and 9 for precision 0,
    // even for short texts such as NaN. With precision 2147483647 that sum does not fit in an int,
    // and the call must still be refused.
    const Case cases[] = {{1.0, 0, 9}, {1.0, 5, 14}, {std::nan(""), 0, 9}, {0.0, 0, 0}, {1.0, 2147483647, 256}};
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, 'Q', sizeof(buffer));
        EXPECT_EQ(Dtoa_FormatDouble(buffer, &c.value, c.precision, c.size), nullptr);
        for (char b : buffer)
            ASSERT_EQ(b, 'Q');
    }
    const double one = 1.0;
    // Ten bytes is the smallest size accepted at precision 0.
    char buffer[10];
    EXPECT_NE(Dtoa_FormatDouble(buffer, &one, 0, 10), nullptr);
}

// Every layout writes within the buffer; a text that does not fit gives null.
TEST(Dtoa, TextsThatDoNotFitGiveNull) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
        {-1.2e-6, "-0.0000012"},  // passes the k + 6 test but needs 11 bytes
        {-1.2345678e-6, "-0.0000012345678"},
        {1.5e21, "1500000000000000000000"},
        {-0.123, "-0.123"},
        {1.25e-300, "1.25e-300"},
    };
    for (const Case& c : cases) {
        const int needed = static_cast<int>(std::strlen(c.text)) + 1;
        // Sizes below 10 are already refused by the precision + 10 rule, so the loop starts there
        // and runs one past the exact fit. For "-0.0000012", needed is 11: size 10 must give null,
        // sizes 11 and 12 the text.
        for (int size = 10; size <= needed + 1; ++size) {
            // Eight guard bytes follow the size that is passed in. They are checked before the
            // result, so an overrun is caught in refused calls too.
            std::vector<char> buffer(static_cast<size_t>(size) + 8, 'Q');
            char* end = Dtoa_FormatDouble(buffer.data(), &c.value, 0, size);
            for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], 'Q') << c.text << " wrote past a buffer of " << size;
            if (size >= needed) {
                ASSERT_NE(end, nullptr) << c.text << " in " << size;
                EXPECT_STREQ(buffer.data(), c.text);
            } else {
                EXPECT_EQ(end, nullptr) << c.text << " in " << size;
            }
        }
    }
}

// The digits stand for 0.digits times 10^decpt: "25" is 0.25 at decpt 0, 2.5 at 1 and 250 at 3.
// The printed exponent is therefore decpt - 1, as in "1" with decpt 1000 giving 1e+999. The pairs
// 22/23 for "15" and 23/24 for "123" sit on both sides of the k + 20 switch.
TEST(Dtoa, LayoutOfGivenDigits) {
    struct Case {
        const char* digits;
        int decpt;
        int sign;
        const char* text;
    };
    const Case cases[] = {
        {"15", 22, 0, "1500000000000000000000"},
        {"15", 23, 0, "1.5e+22"},
        {"1", 22, 1, "-1e+21"},
        {"123", 23, 0, "12300000000000000000000"},
        {"123", 24, 0, "1.23e+23"},
        {"1", -5, 0, "0.000001"},
        {"1", -6, 0, "1e-7"},
        {"25", 0, 0, "0.25"},
        {"25", 1, 0, "2.5"},
        {"25", 2, 0, "25"},
        {"25", 3, 0, "250"},
        {"5", -323, 0, "5e-324"},
        {"17976931348623157", 309, 0, "1.7976931348623157e+308"},
        {"1", 1000, 0, "1e+999"},
        {"1", -999, 1, "-1e-1000"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        const char* end = c.digits + std::strlen(c.digits);
        char* result = Dtoa_LayoutDigits(buffer, c.digits, end, c.decpt, c.sign, sizeof(buffer));
        ASSERT_NE(result, nullptr) << c.text;
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(result, buffer + std::strlen(c.text));
    }
    char buffer[64];
    // The minimum depends on the digit count, not on the finished text: "1.2345" would take only 7
    // bytes, yet 5 digits demand 5 + 6 = 11.
    const char* digits = "12345";
    EXPECT_EQ(Dtoa_LayoutDigits(buffer, digits, digits + 5, 1, 0, 10), nullptr);  // below k + 6
    EXPECT_NE(Dtoa_LayoutDigits(buffer, digits, digits + 5, 1, 0, 11), nullptr);
    EXPECT_EQ(Dtoa_LayoutDigits(buffer, digits, digits, 1, 0, 64), nullptr);  // no digits
}

TEST(Dtoa, GenerateDigits) {
    int decpt = 0;
    char* end = nullptr;
    // The mantissa is stored low word first, so bit 20 of the second word is bit 52. The value is
    // mantissa times 2^exponent: 2^52 * 2^-52 = 1, reported as digit "1" with decpt 1.
    const uint32_t oneBits[2] = {0, 0x00100000};  // 2^52
    int kind = DTOA_KIND_NORMAL;
    char* digits = Dtoa_GenerateDigits(&kDtoaDoubleFormat, -52, oneBits, &kind, 0, 0, &decpt, &end);
    ASSERT_NE(digits, nullptr);
    EXPECT_STREQ(digits, "1");
    EXPECT_EQ(decpt, 1);
    EXPECT_EQ(end, digits + 1);

    // 1000 is 0.1 * 10^4, hence decpt 4. The negative flag leaves no trace in the digits; the sign
    // is added at layout.
    const uint32_t thousand[2] = {1000, 0};
    kind = DTOA_KIND_NORMAL | DTOA_KIND_NEGATIVE;
    digits = Dtoa_GenerateDigits(&kDtoaDoubleFormat, 0, thousand, &kind, 0, 0, &decpt, &end);
    ASSERT_NE(digits, nullptr);
    EXPECT_STREQ(digits, "1");  // trailing zeros dropped
    EXPECT_EQ(decpt, 4);

    const uint32_t none[2] = {0, 0};
    kind = DTOA_KIND_ZERO;
    digits = Dtoa_GenerateDigits(&kDtoaDoubleFormat, 0, none, &kind, 0, 0, &decpt, &end);
    ASSERT_NE(digits, nullptr);
    EXPECT_STREQ(digits, "0");
    EXPECT_EQ(decpt, 1);
    // An infinity returns its name in place of digits, with decpt 9999, far above the 309 that the
    // largest double reaches.
    kind = DTOA_KIND_INFINITE;
    digits = Dtoa_GenerateDigits(&kDtoaDoubleFormat, 0, none, &kind, 0, 0, &decpt, &end);
    ASSERT_NE(digits, nullptr);
    EXPECT_STREQ(digits, "Infinity");
    EXPECT_EQ(decpt, 9999);

    // What cannot be a double is refused.
    const uint32_t tooWide[2] = {0, 0x00200000};  // 2^53
    // Bit 53 makes the mantissa 54 bits wide, one more than a double holds. The exponents 972 and
    // -1075 below each lie one step outside the range of a double's last bit, -1074 to 971.
    kind = DTOA_KIND_NORMAL;
    EXPECT_EQ(Dtoa_GenerateDigits(&kDtoaDoubleFormat, 0, tooWide, &kind, 0, 0, &decpt, &end), nullptr);
    EXPECT_EQ(Dtoa_GenerateDigits(&kDtoaDoubleFormat, 972, oneBits, &kind, 0, 0, &decpt, &end), nullptr);
    EXPECT_EQ(Dtoa_GenerateDigits(&kDtoaDoubleFormat, -1075, oneBits, &kind, 0, 0, &decpt, &end), nullptr);
    EXPECT_EQ(Dtoa_GenerateDigits(&kDtoaDoubleFormat, 0, oneBits, &kind, 3, 0, &decpt, &end), nullptr);
    // Mantissa and exponent fit these limits, so the refusal comes from the last field being 0.
    const DtoaFormat truncating = {53, -1074, 971, 0};
    EXPECT_EQ(Dtoa_GenerateDigits(&truncating, 0, oneBits, &kind, 0, 0, &decpt, &end), nullptr);
}

// The doubles of the comparison with Python: random bit patterns, short
// decimals at every scale, integers, powers of two and their neighbours, and
// values around the layout's switch points.
std::vector<std::pair<uint64_t, int>> ComparisonInputs() {
    std::vector<std::pair<uint64_t, int>> inputs;
    // The fixed seed gives the same inputs on every run. The values are cut down with % and shifts
    // because the standard fixes this engine's output, but not that of its distributions.
    std::mt19937_64 rng(20240611);
    // Infinities and NaNs are dropped here, so a loop that adds random bit patterns may yield
    // fewer entries than it has turns.
    auto add = [&](double d, int precision) {
        if (std::isfinite(d)) inputs.emplace_back(ToBits(d), precision);
    };
    for (int i = 0; i < 400000; ++i)
        add(FromBits(rng()), 0);
    for (int i = 0; i < 350000; ++i) {
        // A random digit string of 1 to 17 digits at a random scale.
        const int digits = 1 + static_cast<int>(rng() % 17);
        // A nonzero first digit keeps the length exact, and 17 digits fit easily in 64 bits.
        uint64_t mantissa = 1 + rng() % 9;
        for (int j = 1; j < digits; ++j)
            mantissa = mantissa * 10 + rng() % 10;
        const int scale = static_cast<int>(rng() % 660) - 340;
        const std::string text = std::to_string(mantissa) + "e" + std::to_string(scale);
        // Scales run from -340 to 319, past both ends of the double range. from_chars leaves its
        // output alone when the result is out of range, so d stays 0 in that case and a zero is
        // added.
        double d = 0;
        std::from_chars(text.data(), text.data() + text.size(), d);
        if ((rng() & 1) != 0) d = -d;
        add(d, 0);
    }
    // The shift of 0 to 63 bits spreads the integers over all magnitudes, from full 64-bit values
    // down to 0 and -1.
    for (int i = 0; i < 100000; ++i)
        add(static_cast<double>(static_cast<int64_t>(rng()) >> (rng() % 64)), 0);
    // Covers all powers of two a double can hold. Above the subnormals the gap below a power of
    // two is half the gap above it, so the interval that shortest digits may fall in is lopsided.
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        add(p, 0);
        add(std::nextafter(p, 0.0), 0);
        add(std::nextafter(p, HUGE_VAL), 0);
    }
    for (int e = -30; e <= 30; ++e) {
        const double p = std::pow(10.0, e);
        for (double m : {1.0, 1.5, 1.23, 9.99, 0.5}) {
            add(m * p, 0);
            add(std::nextafter(m * p, 0.0), 0);
            add(std::nextafter(m * p, HUGE_VAL), 0);
        }
    }
    // The loops above give at most 857,209 entries; this fills the shortest-digit part up to
    // exactly a million.
    while (inputs.size() < 1000000)
        add(FromBits(rng()), 0);
    // Significant digits: mostly short counts, some long enough to show the
    // exact binary value.
    for (int i = 0; i < 100000; ++i) {
        int precision = 1 + static_cast<int>(rng() % 21);
        if (i % 50 == 0) precision = 22 + static_cast<int>(rng() % 800);
        // Multiples of 1/1024 are exact in binary and so produce real rounding ties, such as 2560
        // / 1024 = 2.5. The long precisions fall on even i and thus on these values.
        const double d = (i & 1) != 0 ? FromBits(rng()) : static_cast<double>(rng() % 1000000) / 1024.0;
        add(d, precision);
    }
    return inputs;
}

std::string MakeTempDirectory() {
    // mkdtemp replaces the X characters in place, so it needs this writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "dtoa_test_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

// Returns the child's exit code, or -1 if it could not be started, waited for, or ended by a
// signal. The argv entries point into args, and posix_spawnp looks args[0] up in PATH.
int RunPython(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Dtoa, MatchesPythonOnAMillionDoubles) {
    const auto inputs = ComparisonInputs();
    ASSERT_GE(inputs.size(), 1000000u);

    const std::string dir = MakeTempDirectory();
    ASSERT_FALSE(dir.empty());
    const std::string inPath = dir + "/doubles.txt";
    const std::string outPath = dir + "/expected.txt";
    {
        // The enclosing block closes the stream, so the whole file is flushed before Python opens
        // it.
        std::ofstream in(inPath);
        char line[40];
        for (const auto& [bits, precision] : inputs) {
            std::snprintf(line, sizeof(line), "%016llx %d\n", static_cast<unsigned long long>(bits), precision);
            in << line;
        }
    }
    const int status =
        RunPython({"python3", std::string(RUNNER_SOURCE_DIR) + "/tools/testgen/dtoa_reference.py", inPath, outPath});
    ASSERT_EQ(status, 0) << "python3 could not produce the expected texts";

    std::ifstream expected(outPath);
    std::string want;
    int mismatches = 0;
    size_t compared = 0;
    for (const auto& [bits, precision] : inputs) {
        // Answers are matched to inputs by position alone, so the script must write one line per
        // input in the same order.
        ASSERT_TRUE(std::getline(expected, want)) << "short reference output";
        const double d = FromBits(bits);
        // The room grows with the precision: 821 digits get 885 bytes, which leaves space for
        // sign, point, exponent and terminator.
        const std::string got = Format(d, precision, std::max(256, precision + 64));
        // Only the first ten mismatches are printed, but the count goes on for the final check.
        if (got != want && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << bits << std::dec << " precision " << precision << ": got " << got
                          << ", Python " << want;
        ++compared;
    }
    EXPECT_EQ(mismatches, 0) << "of " << compared;
    std::filesystem::remove_all(dir);
}

}  // namespace
