// The Math object: its constants and functions.
#include <cmath>
#include <limits>

#include "core/c_rand.h"
#include "core/number_conv.h"
#include "script/object/js_object.h"
#include "script/object/js_value_util.h"
#include "script/variable.h"

using namespace jsutil;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The argument at index as a number: *number receives it (NaN when the
// argument is missing). False when the routine must stop: a conversion that
// failed (after its TypeError) or an exception in flight.
bool NumberArgument(int argc, RValue* args, int index, double* number) {
    *number = JS_NaN();
    if (index >= argc || args == nullptr) return true;
    RValue converted;
    RValue_InitReal(&converted, JS_NaN());
    int status = JS_ToNumberValue(&converted, &args[index]);
    if (converted.Kind() == VALUE_REAL) *number = converted.val;
    RValue_Release(&converted);
    if (status == JS_STATUS_NOT_CONVERTIBLE) JS_ThrowTypeError("NoMessage");
    return status == JS_STATUS_DONE;
}

// The one-argument functions share one body; the standard library routine
// is the template argument.
template <double (*Fn)(double)>
void Unary(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double x;
    if (!NumberArgument(argc, args, 0, &x)) return;
    SetReal(&result, Fn(x));
}

double Abs(double x) {
    return std::fabs(x);
}
double Acos(double x) {
    return std::acos(x);
}
double Asin(double x) {
    return std::asin(x);
}
double Atan(double x) {
    return std::atan(x);
}
double Ceil(double x) {
    return std::ceil(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Exp(double x) {
    return std::exp(x);
}
double Floor(double x) {
    return std::floor(x);
}
double Log(double x) {
    return std::log(x);
}
double Sin(double x) {
    return std::sin(x);
}
double Sqrt(double x) {
    return std::sqrt(x);
}
double Tan(double x) {
    return std::tan(x);
}

// The two numbers of atan2 and pow; false when the routine must stop. With
// fewer than two arguments *enough is false and nothing is converted.
bool TwoNumbers(int argc, RValue* args, double* x, double* y, bool* enough) {
    *enough = argc >= 2 && args != nullptr;
    if (!*enough) return true;
    return NumberArgument(argc, args, 0, x) && NumberArgument(argc, args, 1, y);
}

void MathAtan2(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double y, x;
    bool enough;
    if (!TwoNumbers(argc, args, &y, &x, &enough)) return;
    SetReal(&result, enough ? std::atan2(y, x) : JS_NaN());
}

// max (greater) and min (not greater): a NaN argument sticks, as no later
// comparison with it succeeds.
template <bool Greater>
void Extreme(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double running = Greater ? -kInfinity : kInfinity;
    for (int i = 0; i < argc && args != nullptr; ++i) {
        double x;
        if (!NumberArgument(argc, args, i, &x)) return;
        if (std::isnan(x) || (Greater ? x > running : x < running)) running = x;
    }
    SetReal(&result, running);
}

// ES5's special cases of pow. Whether y is an integer, and an odd one, is
// read from its truncation to 32 bits, so a y beyond that range counts as
// no integer.
double Power(double x, double y) {
    if (std::isnan(y)) return JS_NaN();
    if (y == 0.0) return 1.0;
    if (std::isnan(x)) return JS_NaN();
    const int32_t truncated = Num_RealToInt32(y);
    const bool integral = static_cast<double>(truncated) == y;
    const bool odd = integral && (truncated & 1) != 0;
    if (std::isinf(y)) {
        const double magnitude = std::fabs(x);
        if (magnitude == 1.0) return JS_NaN();
        if ((magnitude > 1.0) == (y > 0.0)) return kInfinity;
        return 0.0;
    }
    if (std::isinf(x)) {
        if (x > 0.0) return y > 0.0 ? kInfinity : 0.0;
        if (y > 0.0) return odd ? -kInfinity : kInfinity;
        return odd ? -0.0 : 0.0;
    }
    if (x == 0.0) {
        if (!std::signbit(x)) return y > 0.0 ? 0.0 : kInfinity;
        if (y > 0.0) return odd ? -0.0 : 0.0;
        return odd ? -kInfinity : kInfinity;
    }
    if (x < 0.0 && !integral) return JS_NaN();
    return std::pow(x, y);
}

void MathPow(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double x, y;
    bool enough;
    if (!TwoNumbers(argc, args, &x, &y, &enough)) return;
    SetReal(&result, enough ? Power(x, y) : JS_NaN());
}

// Both ends are possible: 0 and 32767 / 32767.
void MathRandom(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(&result, CRand_Next() / static_cast<double>(CRAND_MAX));
}

// Ties go to the even neighbour, as the processor's default rounding does;
// what does not fit 32 bits is INT32_MIN.
void MathRound(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double x;
    if (!NumberArgument(argc, args, 0, &x)) return;
    SetReal(&result, Num_RoundToInt32(x));
}

}  // namespace

void JS_InitMath() {
    RValue value;
    RValue_InitUndefined(&value);
    QVObjectBase* math = JS_NewPlainObject(&value);
    JS_SetInternalString(math, JSI_CLASS, "Math");
    static const struct {
        const char* name;
        double value;
    } kConstants[] = {
        {"E", 2.718281828459045},        {"LN10", 2.302585092994046},    {"LN2", 0.6931471805599453},
        {"LOG2E", 1.4426950408889634},   {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    for (const auto& c : kConstants)
        math->AddReal(c.name, c.value, 0);
    static const struct {
        const char* name;
        JSNativeFn routine;
    } kFunctions[] = {
        {"abs", Unary<Abs>},     {"acos", Unary<Acos>},  {"asin", Unary<Asin>},  {"atan", Unary<Atan>},
        {"atan2", MathAtan2},    {"ceil", Unary<Ceil>},  {"cos", Unary<Cos>},    {"exp", Unary<Exp>},
        {"floor", Unary<Floor>}, {"log", Unary<Log>},    {"max", Extreme<true>}, {"min", Extreme<false>},
        {"pow", MathPow},        {"random", MathRandom}, {"round", MathRound},   {"sin", Unary<Sin>},
        {"sqrt", Unary<Sqrt>},   {"tan", Unary<Tan>},
    };
    for (const auto& f : kFunctions)
        math->AddObject(f.name, JS_NewNativeFunction(f.routine, 0, false), 0);
    if (QVObjectBase* global = Variable_GlobalObject()) global->AddObject("Math", math, 0);
}
