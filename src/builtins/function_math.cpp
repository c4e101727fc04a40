/*
 * Implements the script-callable maths routines (random numbers, arithmetic, trigonometry and
 * plane or space geometry) and registers them in one table together with type, array and string
 * routines defined elsewhere. Each routine here reads its arguments from an RValue array through
 * the QVG getters, computes in C++ and normally stores a real in the result. Trigonometry and
 * distances run in double but are rounded to single precision at fixed steps, and those steps
 * decide the last bit of what scripts see. The state shared between calls is the random generator
 * behind the Random_ functions and g_MathEpsilon. The Math_ functions at the end have external
 * linkage, and several routines are thin wrappers round them; Math_RegisterFunctions hands the
 * table over.
 */
#include "builtins/function_math.h"

#include <algorithm>
#include <cmath>

#include "builtins/builtin_table.h"
#include "builtins/function_string.h"
#include "builtins/function_type.h"
#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "core/random.h"
#include "core/timing.h"
#include "script/value_getters.h"

namespace {

// The degree conversions use pi as a single-precision constant; results
// depend on it to the last bit.
constexpr double kPi = static_cast<double>(3.14159265358979323846f);
// Single-precision results below these magnitudes are taken as 0 (whole).
constexpr float kTrigSnap = 0.00001f;
constexpr float kLengthDirSnap = 0.0001f;

// Every call is a rounding step. Merging two steps, or dropping one because the surrounding
// arithmetic is already in double, can change the last bit of a result.
float Single(double value) {
    return static_cast<float>(value);
}

// Single-precision arguments go through the double functions: the float
// overloads round differently in the last bit.
double Wide(float value) {
    // Widening a float is exact, so the value stays the same; the double return type is what makes
    // std::sin and the others resolve to their double overloads.
    return value;
}

float Snap(float value) {
    // Turns rounding residue into a clean zero: the sine of single-precision pi is about
    // -0.0000000874 and comes back as 0. NaN fails the comparison and passes through unchanged.
    return std::fabs(value) < kTrigSnap ? 0.0f : value;
}

// The multiplication and division run in double and only the quotient is rounded, so the double
// handed back holds a single-precision angle.
double ToRadians(float degrees) {
    return Single(static_cast<double>(degrees) * kPi / 180.0);
}

// Takes radians already rounded to single and rounds the degrees again. The returned double
// therefore holds a single-precision value, and a further Single around it changes nothing.
double ToDegrees(float radians) {
    return Single(static_cast<double>(radians) * 180.0 / kPi);
}

// r modulo the magnitude, r being two generator outputs as a 63-bit number;
// a magnitude of 0 stands for 2^64 and gives r itself.
uint64_t RandomModulo(uint64_t magnitude) {
    // The first output becomes the low word and the second the high word. Swapping the two calls
    // would change every sequence drawn from a given seed.
    uint64_t low = Random_Next();
    // Masking the top bit keeps r below 2^63, so a draw can be cast to int64_t and negated without
    // overflow.
    uint64_t high = Random_Next() & 0x7FFFFFFFu;
    uint64_t r = (high << 32) | low;
    return magnitude == 0 ? r : r % magnitude;
}

// Negating after the cast to unsigned is defined for the whole range: the smallest int64_t, which
// has no positive counterpart, gives 2^63.
uint64_t Magnitude(int64_t n) {
    return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
}

// The sign applied to a draw below 2^63.
int64_t Signed(bool negative, uint64_t draw) {
    return negative ? -static_cast<int64_t>(draw) : static_cast<int64_t>(draw);
}

// ---- Random ----

void F_Random(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double n = QVGR(args, 0);
    // The draw is made for a bound of 1 and scaled afterwards, so a negative n mirrors the results
    // to the negative side and n = 0 gives zero.
    RValue_SetReal(&result, Random_Real(1.0) * n);
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double a = QVGR(args, 0);
    double b = QVGR(args, 1);
    // Sorting the ends lets a script pass them in either order; equal ends return that value but
    // still use up a draw.
    double lo = std::min(a, b);
    double hi = std::max(a, b);
    RValue_SetReal(&result, lo + Random_Real(1.0) * (hi - lo));
}

void F_IRandom(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int64_t n = QVGI64(args, 0);
    // The bound n + sign(n): 0..n inclusive, or n..0 for a negative n.
    uint64_t draw = RandomModulo(Magnitude(n) + 1);
    // For n = -3 the magnitude plus one is 4, the draw is 0 to 3, and the sign makes it -3 to 0.
    // For n = 0 the modulus is 1 and the result is 0. Beyond 2^53 the conversion to double loses
    // low bits.
    RValue_SetReal(&result, static_cast<double>(Signed(n < 0, draw)));
}

void F_IRandomRange(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int64_t a = QVGI64(args, 0);
    int64_t b = QVGI64(args, 1);
    int64_t lo = std::min(a, b);
    int64_t hi = std::max(a, b);
    // Counts both ends: -2 to 3 gives a span of 6, draws of 0 to 5 and values from -2 to 3. The
    // subtraction is unsigned because hi - lo can exceed the int64_t range; for the full range the
    // span wraps to 0, which RandomModulo accepts.
    uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    // The addition is unsigned as well, so adding a large draw to a negative lo wraps to the right
    // value instead of overflowing a signed type.
    auto value = static_cast<int64_t>(static_cast<uint64_t>(lo) + RandomModulo(span));
    RValue_SetReal(&result, static_cast<double>(value));
}

void F_RandomUseOldVersion(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Random_UseOldVersion(QVGI32(args, 0) > 0);
    RValue_SetReal(&result, 0.0);
}

void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Random_Seed(QVGI32(args, 0));
    RValue_SetReal(&result, 0.0);
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The cast to uint32_t comes before the conversion to double, so a seed held as -1 is reported
    // as 4294967295. F_Randomize returns its seed signed.
    RValue_SetReal(&result, static_cast<double>(static_cast<uint32_t>(Random_GetSeed())));
}

void F_Randomize(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The sum is unsigned, so it wraps rather than overflows.
    uint64_t t = static_cast<uint64_t>(Timing_GetTime()) + static_cast<uint64_t>(Timing_GetBaseReading());
    auto low = static_cast<uint32_t>(t);
    auto high = static_cast<uint32_t>(t >> 32);
    // Shifting low left by 16 moves its fastest-changing bits into the upper half of the seed. For
    // t = 0x0000000100020003, high + low is 0x00020004; XOR with 0x0002 gives 0x00020006, and XOR
    // with 0x00030000 gives 0x00010006.
    uint32_t seed = (high + low) ^ static_cast<uint32_t>((t >> 16) & 0xFFFF) ^ (low << 16);
    Random_Seed(static_cast<int32_t>(seed));
    RValue_SetReal(&result, static_cast<double>(static_cast<int32_t>(seed)));
}

// ---- Arithmetic ----

void F_Abs(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, std::fabs(QVGR(args, 0)));
}

void F_Round(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, Num_RoundToInt32(QVGR(args, 0)));
}

void F_Floor(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, std::floor(QVGR(args, 0)));
}

void F_Ceil(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, std::ceil(QVGR(args, 0)));
}

void F_Sign(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double x = QVGR(args, 0);
    // Both zeros give 0, and so does NaN, since it fails both comparisons.
    RValue_SetReal(&result, x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0));
}

void F_Frac(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double x = QVGR(args, 0);
    // Truncation goes towards zero, so the fraction keeps the sign of x: -2.5 gives -0.5, where
    // subtracting the floor would give 0.5.
    RValue_SetReal(&result, x - std::trunc(x));
}

void F_Sqrt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double x = QVGR(args, 0);
    if (x < 0.0) {
        Builtin_ReportError("Cannot apply sqrt to negative number.");
        return;
    }
    RValue_SetReal(&result, std::sqrt(x));
}

void F_Sqr(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double x = QVGR(args, 0);
    RValue_SetReal(&result, x * x);
}

void F_Exp(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, std::exp(QVGR(args, 0)));
}

void F_Ln(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // There is no range check here: std::log yields minus infinity for 0 and NaN for a negative
    // number, and that value goes to the script.
    RValue_SetReal(&result, std::log(QVGR(args, 0)));
}

void F_Log2(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // A quotient of natural logarithms can differ from std::log2 in the last bit, so swapping one
    // for the other may change results.
    RValue_SetReal(&result, std::log(QVGR(args, 0)) / std::log(2.0));
}

void F_Log10(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, std::log10(QVGR(args, 0)));
}

void F_Power(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double x = QVGR(args, 0);
    double n = QVGR(args, 1);
    RValue_SetReal(&result, std::pow(x, n));
}

void F_Logn(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The base comes first: logn(2, 8) is log(8) / log(2), which is 3 up to rounding. A base of 1
    // makes the divisor 0.
    double n = QVGR(args, 0);
    double x = QVGR(args, 1);
    RValue_SetReal(&result, std::log(x) / std::log(n));
}

void F_DegToRad(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Stays in double throughout, unlike ToRadians, but still uses the single-precision pi: 180
    // gives about 3.14159274 rather than 3.14159265.
    RValue_SetReal(&result, QVGR(args, 0) * kPi / 180.0);
}

void F_RadToDeg(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, QVGR(args, 0) * 180.0 / kPi);
}

// min and max: a copy of the first argument whose number beats all others;
// ties keep the earliest.
template <bool wantMax>
void PickExtreme(RValue& result, int argc, RValue* args) {
    // With no arguments there is no args[0] to read, so this test must come before the first
    // getter call.
    if (argc <= 0) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    int best = 0;
    double bestNumber = QVGR(args, 0);
    for (int i = 1; i < argc; ++i) {
        double number = QVGR(args, i);
        // The strict comparison is what keeps the earliest of equal arguments. It is also false
        // for NaN, so a later NaN is never picked, while a NaN in first place is never replaced.
        if (wantMax ? number > bestNumber : number < bestNumber) {
            best = i;
            bestNumber = number;
        }
    }
    // Assigns the chosen argument itself rather than bestNumber, so the result is not reduced to
    // the number used for comparing.
    RValue_Assign(&result, &args[best]);
}

void F_Min(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PickExtreme<false>(result, argc, args);
}

void F_Max(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PickExtreme<true>(result, argc, args);
}

// Ignores the argument count and reads exactly three values, so args must hold at least three.
void F_Min3(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    PickExtreme<false>(result, 3, args);
}

void F_Max3(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    PickExtreme<true>(result, 3, args);
}

void F_Mean(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // An empty list gives 0 and avoids dividing 0 by 0 at the end.
    if (argc <= 0) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    double sum = 0.0;
    for (int i = 0; i < argc; ++i)
        sum += QVGR(args, i);
    RValue_SetReal(&result, sum / argc);
}

void F_Median(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Must precede the allocation, because a negative count cast to size_t would become an
    // enormous size.
    if (argc <= 0) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    // The numbers are copied to a scratch buffer so that sorting leaves the script's arguments in
    // their order. The buffer belongs to this call and is freed once the middle element has been
    // read.
    auto* numbers = static_cast<double*>(
        MemoryManager_Alloc(sizeof(double) * static_cast<size_t>(argc), __FILE__, __LINE__, false));
    for (int i = 0; i < argc; ++i)
        numbers[i] = QVGR(args, i);
    // A text argument may read as NaN; it sorts after every number so the
    // order stays a strict weak one.
    std::sort(numbers, numbers + argc, [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    // An even count takes the upper of the two middle values with no averaging: 1, 2, 3, 4 gives
    // index 2 and so 3, while three values give index 1. NaN entries count towards the position.
    double middle = numbers[argc / 2];
    MemoryManager_Free(numbers);
    RValue_SetReal(&result, middle);
}

void F_Choose(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    int k = Random_Int(argc);
    // Keeps the index inside args should the draw ever equal the count; the test above guarantees
    // that argc - 1 is at least 0.
    if (k >= argc) k = argc - 1;
    RValue_Assign(&result, &args[k]);
}

void F_Clamp(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double value = QVGR(args, 0);
    double lo = QVGR(args, 1);
    double hi = QVGR(args, 2);
    // The upper limit is applied last and wins when the limits are crossed: value 5 with lo 10 and
    // hi 3 becomes 10, then 3. The operand order also decides NaN: a NaN value comes out as hi.
    RValue_SetReal(&result, std::min(hi, std::max(value, lo)));
}

void F_Lerp(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double a = QVGR(args, 0);
    double b = QVGR(args, 1);
    double t = QVGR(args, 2);
    // t is not limited to 0..1, so values outside it extrapolate: a = 10, b = 20, t = 1.5 gives
    // 25. At t = 1 rounding may leave the result a hair away from b.
    RValue_SetReal(&result, a + t * (b - a));
}

void F_MathSetEpsilon(RValue&, CInstance*, CInstance*, int, RValue* args) {
    double e = QVGR(args, 0);
    // Accepts 0 up to but not including 1. Anything else, NaN included, leaves the previous
    // epsilon in force without a message.
    if (e >= 0.0 && e < 1.0) g_MathEpsilon = e;
}

void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(&result, g_MathEpsilon);
}

// ---- Trigonometry, single precision ----

void F_Sin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The pattern shared by the radian functions: read a single, widen it, evaluate in double,
    // round to single, then snap tiny results to 0. Snapping has to come after the rounding, as it
    // works on the single-precision value.
    RValue_SetReal(&result, Snap(Single(std::sin(Wide(QVGF(args, 0))))));
}

void F_Cos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, Snap(Single(std::cos(Wide(QVGF(args, 0))))));
}

void F_Tan(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, Snap(Single(std::tan(Wide(QVGF(args, 0))))));
}

void F_DSin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, Snap(Single(std::sin(ToRadians(QVGF(args, 0))))));
}

void F_DCos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, Snap(Single(std::cos(ToRadians(QVGF(args, 0))))));
}

void F_DTan(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Snapping only touches values near 0. At 90 degrees the rounded angle lies just beyond the
    // pole, so the result is a large finite number, about -22877332, not infinity.
    RValue_SetReal(&result, Snap(Single(std::tan(ToRadians(QVGF(args, 0))))));
}

// asin or acos of an argument in [-1, 1], in radians or degrees; outside the
// range the function's message and 0.
void InverseTrig(RValue& result, RValue* args, double (*function)(double), const char* message, bool degrees) {
    float x = QVGF(args, 0);
    // NaN fails both comparisons, so it raises no message and travels through the function to the
    // result.
    if (x < -1.0f || x > 1.0f) {
        Builtin_ReportError(message);
        RValue_SetReal(&result, 0.0);
        return;
    }
    // Radians are rounded to single before any conversion to degrees, so both forms start from the
    // same value. For x = 1, asin gives 1.5707964 and the degree form gives 90.
    float radians = Single(function(x));
    RValue_SetReal(&result, Snap(degrees ? Single(ToDegrees(radians)) : radians));
}

// std::asin and std::acos are overloaded; these wrappers give InverseTrig one plain double
// function to point to.
double Asin(double x) {
    return std::asin(x);
}
double Acos(double x) {
    return std::acos(x);
}

void F_ArcSin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    InverseTrig(result, args, Asin, "Error in function arcsin().", false);
}

void F_ArcCos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    InverseTrig(result, args, Acos, "Error in function arccos().", false);
}

void F_DArcSin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    InverseTrig(result, args, Asin, "Error in function arcsin().", true);
}

void F_DArcCos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    InverseTrig(result, args, Acos, "Error in function arccos().", true);
}

void F_ArcTan(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, Snap(Single(std::atan(Wide(QVGF(args, 0))))));
}

void F_DArcTan(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, Snap(Single(ToDegrees(Single(std::atan(Wide(QVGF(args, 0))))))));
}

void F_ArcTan2(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // y is the first argument and x the second, as in std::atan2, so the signs of both select the
    // quadrant and x = 0 needs no special case.
    float y = QVGF(args, 0);
    float x = QVGF(args, 1);
    RValue_SetReal(&result, Snap(Single(std::atan2(Wide(y), Wide(x)))));
}

void F_DArcTan2(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float y = QVGF(args, 0);
    float x = QVGF(args, 1);
    RValue_SetReal(&result, Snap(Single(ToDegrees(Single(std::atan2(Wide(y), Wide(x)))))));
}

// ---- Geometry ----

// single(sqrt(single(sum of the squared single-precision differences)))
float Distance(const float* from, const float* to, int dimensions) {
    double sum = 0.0;
    for (int i = 0; i < dimensions; ++i) {
        // The subtraction runs in double and is rounded to single before squaring; the sum of
        // squares is rounded once more before the root. From (0, 0) to (3, 4) the sum is 25 and
        // the distance 5.
        double d = Single(static_cast<double>(to[i]) - from[i]);
        sum += d * d;
    }
    return Single(std::sqrt(Wide(Single(sum))));
}

// single(sqrt(single(x^2 + y^2 (+ z^2)))) of a vector of single-precision parts
float Length(const float* v, int dimensions) {
    // Unlike Distance, no part is rounded inside the loop, since the inputs are already single;
    // only the total is rounded before the root.
    double sum = 0.0;
    for (int i = 0; i < dimensions; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return Single(std::sqrt(Wide(Single(sum))));
}

void F_PointDistance(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float from[2] = {QVGF(args, 0), QVGF(args, 1)};
    float to[2] = {QVGF(args, 2), QVGF(args, 3)};
    RValue_SetReal(&result, Distance(from, to, 2));
}

void F_PointDistance3D(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Arguments come as one whole point followed by the other: x, y, z of the start, then x, y, z
    // of the end.
    float from[3] = {QVGF(args, 0), QVGF(args, 1), QVGF(args, 2)};
    float to[3] = {QVGF(args, 3), QVGF(args, 4), QVGF(args, 5)};
    RValue_SetReal(&result, Distance(from, to, 3));
}

void F_PointDirection(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float x1 = QVGF(args, 0);
    float y1 = QVGF(args, 1);
    float x2 = QVGF(args, 2);
    float y2 = QVGF(args, 3);
    RValue_SetReal(&result, Math_PointDirection(x1, y1, x2, y2));
}

void F_LengthDirX(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float length = QVGF(args, 0);
    float direction = QVGF(args, 1);
    RValue_SetReal(&result, Math_LengthDirX(length, direction));
}

void F_LengthDirY(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float length = QVGF(args, 0);
    float direction = QVGF(args, 1);
    RValue_SetReal(&result, Math_LengthDirY(length, direction));
}

void F_DotProduct(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Works on full doubles, whereas the normalised form reads its arguments as singles, so the
    // two can differ beyond the effect of the division.
    double x1 = QVGR(args, 0);
    double y1 = QVGR(args, 1);
    double x2 = QVGR(args, 2);
    double y2 = QVGR(args, 3);
    RValue_SetReal(&result, x1 * x2 + y1 * y2);
}

void F_DotProduct3D(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    double x1 = QVGR(args, 0);
    double y1 = QVGR(args, 1);
    double z1 = QVGR(args, 2);
    double x2 = QVGR(args, 3);
    double y2 = QVGR(args, 4);
    double z2 = QVGR(args, 5);
    RValue_SetReal(&result, x1 * x2 + y1 * y2 + z1 * z2);
}

// The dot product of two single-precision vectors over the product of their lengths.
double NormalisedDot(RValue* args, int dimensions) {
    // Room for three parts, so dimensions must not exceed 3. The first vector fills the first
    // dimensions arguments and the second vector follows directly.
    float a[3];
    float b[3];
    for (int i = 0; i < dimensions; ++i) {
        a[i] = QVGF(args, i);
        b[i] = QVGF(args, dimensions + i);
    }
    double dot = 0.0;
    for (int i = 0; i < dimensions; ++i)
        dot += static_cast<double>(a[i]) * b[i];
    // The dot product stays in double while each length is a rounded single. For (3, 4) and (4, 3)
    // this is 24 / (5 * 5) = 0.96.
    return dot / (static_cast<double>(Length(a, dimensions)) * Length(b, dimensions));
}

void F_DotProductNormalised(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, NormalisedDot(args, 2));
}

void F_DotProduct3DNormalised(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, NormalisedDot(args, 3));
}

void F_AngleDifference(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float a = QVGF(args, 0);
    float b = QVGF(args, 1);
    RValue_SetReal(&result, Math_AngleDifference(a, b));
}

// The family in registration order; the order fixes every index.
const BuiltinTableEntry kMathFunctions[] = {
    {"is_bool", Builtin_Args<1, F_IsBool>, 1},
    {"is_real", Builtin_Args<1, F_IsReal>, 1},
    {"is_string", Builtin_Args<1, F_IsString>, 1},
    {"is_array", Builtin_Args<1, F_IsArray>, 1},
    {"is_undefined", Builtin_Args<1, F_IsUndefined>, 1},
    {"is_int32", Builtin_Args<1, F_IsInt32>, 1},
    {"is_int64", Builtin_Args<1, F_IsInt64>, 1},
    {"is_ptr", Builtin_Args<1, F_IsPtr>, 1},
    {"is_vec3", Builtin_Args<1, F_IsVec3>, 1},
    {"is_vec4", Builtin_Args<1, F_IsVec4>, 1},
    {"is_matrix", Builtin_Args<1, F_IsMatrix>, 1},
    {"array_length_1d", Builtin_Args<1, F_ArrayLength1D>, 1},
    {"array_length_2d", Builtin_Args<2, F_ArrayLength2D>, 2},
    {"array_height_2d", F_ArrayHeight2D, 1},
    {"array_get", Builtin_Args<2, F_ArrayGet>, 2},
    {"array_set", F_ArraySet, 3},
    {"array_set_pre", F_ArraySetPre, 3},
    {"array_set_post", F_ArraySetPost, 3},
    {"array_get_2D", F_ArrayGet2D, 2},
    {"array_set_2D", F_ArraySet2D, 3},
    {"array_set_2D_pre", F_ArraySet2DPre, 3},
    {"array_set_2D_post", F_ArraySet2DPost, 3},
    {"random", Builtin_Args<1, F_Random>, 1},
    {"random_range", Builtin_Args<2, F_RandomRange>, 2},
    {"irandom", Builtin_Args<1, F_IRandom>, 1},
    {"irandom_range", Builtin_Args<2, F_IRandomRange>, 2},
    {"random_use_old_version", Builtin_Args<1, F_RandomUseOldVersion>, 1},
    {"random_set_seed", Builtin_Args<1, F_RandomSetSeed>, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"abs", Builtin_Args<1, F_Abs>, 1},
    {"round", Builtin_Args<1, F_Round>, 1},
    {"floor", Builtin_Args<1, F_Floor>, 1},
    {"ceil", Builtin_Args<1, F_Ceil>, 1},
    {"sign", Builtin_Args<1, F_Sign>, 1},
    {"frac", Builtin_Args<1, F_Frac>, 1},
    {"sqrt", Builtin_Args<1, F_Sqrt>, 1},
    {"sqr", Builtin_Args<1, F_Sqr>, 1},
    {"exp", Builtin_Args<1, F_Exp>, 1},
    {"ln", Builtin_Args<1, F_Ln>, 1},
    {"log2", Builtin_Args<1, F_Log2>, 1},
    {"log10", Builtin_Args<1, F_Log10>, 1},
    {"sin", Builtin_Args<1, F_Sin>, 1},
    {"cos", Builtin_Args<1, F_Cos>, 1},
    {"tan", Builtin_Args<1, F_Tan>, 1},
    {"arcsin", Builtin_Args<1, F_ArcSin>, 1},
    {"arccos", Builtin_Args<1, F_ArcCos>, 1},
    {"arctan", Builtin_Args<1, F_ArcTan>, 1},
    {"arctan2", Builtin_Args<2, F_ArcTan2>, 2},
    {"dsin", Builtin_Args<1, F_DSin>, 1},
    {"dcos", Builtin_Args<1, F_DCos>, 1},
    {"dtan", Builtin_Args<1, F_DTan>, 1},
    {"darcsin", Builtin_Args<1, F_DArcSin>, 1},
    {"darccos", Builtin_Args<1, F_DArcCos>, 1},
    {"darctan", Builtin_Args<1, F_DArcTan>, 1},
    {"darctan2", Builtin_Args<2, F_DArcTan2>, 2},
    {"degtorad", Builtin_Args<1, F_DegToRad>, 1},
    {"radtodeg", Builtin_Args<1, F_RadToDeg>, 1},
    {"power", Builtin_Args<2, F_Power>, 2},
    {"logn", Builtin_Args<2, F_Logn>, 2},
    {"min", F_Min, -1},
    {"max", F_Max, -1},
    {"min3", Builtin_Args<3, F_Min3>, 3},
    {"max3", Builtin_Args<3, F_Max3>, 3},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"choose", F_Choose, -1},
    {"clamp", Builtin_Args<3, F_Clamp>, 3},
    {"lerp", Builtin_Args<3, F_Lerp>, 3},
    {"real", Builtin_Args<1, F_Real>, 1},
    {"string", Builtin_Args<1, F_String>, 1},
    {"int64", Builtin_Args<1, F_Int64>, 1},
    {"ptr", Builtin_Args<1, F_Ptr>, 1},
    {"string_format", Builtin_Args<3, F_StringFormat>, 3},
    {"chr", Builtin_Args<1, F_Chr>, 1},
    {"ansi_char", Builtin_Args<1, F_AnsiChar>, 1},
    {"ord", Builtin_Args<1, F_Ord>, 1},
    {"string_length", Builtin_Args<1, F_StringLength>, 1},
    {"string_pos", Builtin_Args<2, F_StringPos>, 2},
    {"string_copy", Builtin_Args<3, F_StringCopy>, 3},
    {"string_char_at", Builtin_Args<2, F_StringCharAt>, 2},
    {"string_ord_at", Builtin_Args<2, F_StringOrdAt>, 2},
    {"string_byte_length", Builtin_Args<1, F_StringByteLength>, 1},
    {"string_byte_at", Builtin_Args<2, F_StringByteAt>, 2},
    {"string_set_byte_at", Builtin_Args<3, F_StringSetByteAt>, 3},
    {"string_delete", Builtin_Args<3, F_StringDelete>, 3},
    {"string_insert", Builtin_Args<3, F_StringInsert>, 3},
    {"string_lower", Builtin_Args<1, F_StringLower>, 1},
    {"string_upper", Builtin_Args<1, F_StringUpper>, 1},
    {"string_repeat", Builtin_Args<2, F_StringRepeat>, 2},
    {"string_letters", Builtin_Args<1, F_StringLetters>, 1},
    {"string_digits", Builtin_Args<1, F_StringDigits>, 1},
    {"string_lettersdigits", Builtin_Args<1, F_StringLettersDigits>, 1},
    {"string_replace", Builtin_Args<3, F_StringReplace>, 3},
    {"string_replace_all", Builtin_Args<3, F_StringReplaceAll>, 3},
    {"string_count", Builtin_Args<2, F_StringCount>, 2},
    {"point_distance", Builtin_Args<4, F_PointDistance>, 4},
    {"point_direction", Builtin_Args<4, F_PointDirection>, 4},
    {"lengthdir_x", Builtin_Args<2, F_LengthDirX>, 2},
    {"lengthdir_y", Builtin_Args<2, F_LengthDirY>, 2},
    {"point_distance_3d", Builtin_Args<6, F_PointDistance3D>, 6},
    {"dot_product", Builtin_Args<4, F_DotProduct>, 4},
    {"dot_product_normalised", Builtin_Args<4, F_DotProductNormalised>, 4},
    {"dot_product_3d", Builtin_Args<6, F_DotProduct3D>, 6},
    {"dot_product_3d_normalised", Builtin_Args<6, F_DotProduct3DNormalised>, 6},
    {"math_set_epsilon", Builtin_Args<1, F_MathSetEpsilon>, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
    // Registered with one argument; the routine reads two.
    {"angle_difference", Builtin_Args<2, F_AngleDifference>, 1},
};

}  // namespace

// Entries marked -1 are the routines that work from argc: min, max, mean, median and choose.
// Position in the table fixes a function's index, so inserting or reordering entries shifts the
// ones after it.
void Math_RegisterFunctions() {
    Builtin_RegisterTable(kMathFunctions);
}

int64_t Math_RandomInt64(int64_t bound) {
    // The bound is exclusive, unlike irandom's: 5 gives 0 to 4 and -5 gives -4 to 0. The draw
    // happens before the zero test, so a bound of 0 returns 0 yet still advances the generator by
    // two outputs.
    uint64_t draw = RandomModulo(Magnitude(bound));
    return bound == 0 ? 0 : Signed(bound < 0, draw);
}

// Gives the direction in degrees with y growing downwards, so a target above the start (smaller y)
// lies at 90.
float Math_PointDirection(float x1, float y1, float x2, float y2) {
    float dx = Single(static_cast<double>(x2) - x1);
    float dy = Single(static_cast<double>(y2) - y1);
    // Vertical directions are returned as exact constants without going through atan2, and two
    // coinciding points give 0.
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    float d = Single(ToDegrees(Single(std::atan2(Wide(dy), Wide(dx)))));
    // Flips the sense of atan2 and moves its -180..180 range to positive angles. From (0, 0) to
    // (1, -1) d is -45 and the result 45; to (1, 1) d is 45 and the result 315. Testing <= rather
    // than < makes a target straight to the right 0, not 360.
    return d <= 0.0f ? -d : Single(360.0 - d);
}

namespace {

// A component within 0.0001 of a whole number becomes that whole number.
float SnapWhole(float r) {
    float whole = std::trunc(r);
    return std::fabs(r - whole) < kLengthDirSnap ? whole : r;
}

}  // namespace

float Math_LengthDirX(float length, float direction) {
    // The cosine is rounded to single but not snapped; the whole-number test applies to the
    // finished product. Length 100 at 90 degrees gives about -0.0000044, which becomes zero.
    float c = Single(std::cos(ToRadians(direction)));
    return SnapWhole(Single(static_cast<double>(c) * length));
}

float Math_LengthDirY(float length, float direction) {
    float s = Single(std::sin(ToRadians(direction)));
    // The minus sign matches the downward y of Math_PointDirection: length 10 at 90 degrees gives
    // -10, and the direction from the origin to (0, -10) is 90 again.
    return SnapWhole(Single(-(static_cast<double>(s) * length)));
}

float Math_AngleDifference(float a, float b) {
    float d = Single(static_cast<double>(a) - b);
    // fmod keeps the sign of its first operand, so d now lies strictly between -360 and 360 and
    // may be negative.
    d = Single(std::fmod(static_cast<double>(d), 360.0));
    // Adding 540, a full turn plus a half, makes d positive so that the next fmod lands in 0..360;
    // the half turn is taken off again at the end.
    d = Single(static_cast<double>(d) + 540.0);
    d = Single(std::fmod(static_cast<double>(d), 360.0));
    // The result runs from -180 up to but not including 180. For a = 350 and b = 10 the steps are
    // 340, 340, 880, 160 and finally -20; a difference of exactly 180 comes out as -180.
    return d - 180.0f;
}
