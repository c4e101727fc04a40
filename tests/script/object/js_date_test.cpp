// The date arithmetic and the Date object. Known answers come from Python's
// datetime (days, years, months and ISO texts of time values) and from
// duktape for Date.UTC of standard arguments.
#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "js_std_cases.h"
#include "script/gc.h"
#include "script/object/js_date_math.h"

namespace {

using namespace jsstd;

// NaN and the infinities serve both as arguments and as expected values in the tables below, so
// one row can say that a bad argument must come back as NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares two doubles where the expected one may be NaN. NaN is unequal to itself, so EXPECT_EQ
// would fail even on the right answer; that case asks only whether the result is NaN. For other
// values EXPECT_EQ compares with ==, so 0 and -0 count as the same here.
void ExpectSame(double expected, double actual) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_EQ(expected, actual);
}

TEST(DateMath, DaysInYear) {
    // 1900 is divisible by 100 but not by 400 and so has 365 days, while 1600 and 2000 have 366.
    // The rule runs on below year 0: -4 is a leap year and -1 is not. A NaN year must give NaN.
    const struct {
        double year, days;
    } cases[] = {{1900, 365}, {2000, 366}, {2004, 366}, {2001, 365}, {1600, 366}, {-4, 366}, {-1, 365}, {kNaN, kNaN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        ExpectSame(c.days, Date_DaysInYear(c.year));
    }
}

// Day numbers from Python: (date(y, m, d) - date(1970, 1, 1)).days.
TEST(DateMath, MakeDay) {
    // Months count from 0 and may lie outside 0 to 11, in which case they move the year. {1999,
    // 12, 1} is January 2000 and gives the same 10957 as {2000, 0, 1}; {2000, -13, 1} is December
    // 1998, day 10561. Date 0 is the day before the first, 10956. Fractions are dropped, so
    // {2000.9, 0.5, 1.7} is again 10957, and one argument that is not finite makes the whole
    // result NaN.
    const struct {
        double year, month, date, day;
    } cases[] = {
        {2000, 0, 1, 10957},  {2000, 2, 1, 11017},       {1999, 12, 1, 10957},   {2000, -1, 1, 10926},
        {1999, 11, 1, 10926}, {2001, 10, 1, 11627},      {1900, 2, 1, -25508},   {1600, 2, 1, -135080},
        {1, 0, 1, -719162},   {2000.9, 0.5, 1.7, 10957}, {2000, 0, 0, 10956},    {2000, -13, 1, 10561},
        {kNaN, 0, 1, kNaN},   {2000, kInf, 1, kNaN},     {2000, 0, -kInf, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + " " + std::to_string(c.month) + " " + std::to_string(c.date));
        ExpectSame(c.day, Date_MakeDay(c.year, c.month, c.date));
    }
}

// Year, month (from 0) and date of time values, from Python's datetime.
TEST(DateMath, FieldsFromTime) {
    // The rows sit on edges where an error of one millisecond shows. -1 is the last millisecond of
    // 1969, and the two values for 29 February 2000 are the first and the last millisecond of that
    // day, 86399999 apart. NaN and infinity must give NaN for all three fields.
    const struct {
        double t, year, month, date;
    } cases[] = {
        {-1, 1969, 11, 31},          {0, 1970, 0, 1},
        {951782400000, 2000, 1, 29}, {951868799999, 2000, 1, 29},
        {-62135596800000, 1, 0, 1},  {253402300799999, 9999, 11, 31},
        {4102444800000, 2100, 0, 1}, {-2208988800001, 1899, 11, 31},
        {1000000000123, 2001, 8, 9}, {1234567890123, 2009, 1, 13},
        {-31536000000, 1969, 0, 1},  {kNaN, kNaN, kNaN, kNaN},
        {kInf, kNaN, kNaN, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        ExpectSame(c.year, Date_YearFromTime(c.t));
        ExpectSame(c.month, Date_MonthFromTime(c.t));
        ExpectSame(c.date, Date_DateFromTime(c.t));
    }
    // Far outside the valid range the year is still found, and the search ends.
    EXPECT_TRUE(std::isfinite(Date_YearFromTime(1e300)));
    // 8.64e15 is the largest time value a Date may hold. This line and the next bracket it: the
    // year found must start at or before it and the following year must start after it, which
    // together pin the year without writing it down.
    EXPECT_LE(Date_TimeFromYear(Date_YearFromTime(8.64e15)), 8.64e15);
    EXPECT_GT(Date_TimeFromYear(Date_YearFromTime(8.64e15) + 1), 8.64e15);
}

TEST(DateMath, MakeTimeDateAndClip) {
    // The parts are summed with their signs, so hour 1 and minute -1 give 3600000 - 60000 =
    // 3540000.
    EXPECT_EQ(3540000, Date_MakeTime(1, -1, 0, 0));
    // A negative fraction goes down, not towards zero: hour -0.5 counts as -1, hence -3600000.
    EXPECT_EQ(-3600000, Date_MakeTime(-0.5, 0, 0, 0));
    // Each part loses its fraction before the sum: 12 h, 45 min, 30 s and 250 ms make 43200000 +
    // 2700000 + 30000 + 250 = 45930250.
    EXPECT_EQ(45930250, Date_MakeTime(12.7, 45.2, 30.9, 250.5));
    ExpectSame(kNaN, Date_MakeTime(1, kNaN, 0, 0));
    ExpectSame(kNaN, Date_MakeTime(1, 0, 0, -kInf));
    // Day 10957 times 86400000 is 946684800000, the start of 2000, and the time within the day is
    // added to that.
    EXPECT_EQ(946684800001, Date_MakeDate(10957, 1));
    ExpectSame(kNaN, Date_MakeDate(kNaN, 0));
    ExpectSame(kNaN, Date_MakeDate(0, kInf));
    // Clipping also rounds down to a whole millisecond, so -1.5 becomes -2. The limits of plus and
    // minus 8.64e15 are themselves valid; beyond them the result is NaN.
    EXPECT_EQ(-2, Date_TimeClip(-1.5));
    EXPECT_EQ(8.64e15, Date_TimeClip(8.64e15));
    EXPECT_EQ(-8.64e15, Date_TimeClip(-8.64e15));
    ExpectSame(kNaN, Date_TimeClip(8.64e15 + 2));
    ExpectSame(kNaN, Date_TimeClip(kInf));
    ExpectSame(kNaN, Date_TimeClip(kNaN));
    EXPECT_EQ(946684800000, Date_TimeFromYear(2000.5));
}

using DateTest = CaseTest;

// This helper and those after it return program text, not a value. Nothing is computed until the
// text is passed to RunCases or RunProgram, so they can be nested freely as arguments of each
// other.
std::string NewDate(const std::vector<std::string>& args) {
    return New(Global("Date"), args);
}
std::string Iso(const std::string& date) {
    return Method(date, "toISOString", {});
}
// Reads the stored time value through the test builtin primitive_of, since a script's own getTime
// raises "unimplemented function", as a case below checks.
std::string Primitive(const std::string& date) {
    return Builtin("primitive_of", {date});
}
std::string DateFn(const std::string& name, const std::vector<std::string>& args) {
    return Method(Global("Date"), name, args);
}
// Date.prototype.toISOString.call(this)
std::string IsoCall(const std::string& self) {
    // Going through call lets a case hand toISOString a this that is not a Date, such as a plain
    // object or Date.prototype itself.
    return Method(Get(Get(Global("Date"), "prototype"), "toISOString"), "call", {self});
}

TEST_F(DateTest, Construction) {
    // The fields are taken as UTC: 29 February 2012, 13:45:30.250 must give 1330523130250 whatever
    // zone the machine is in. Year 99 means 1999 but 100 stays 100, and month 12 of 2000 carries
    // into January 2001. A single number is stored without clipping (1e20 survives), whereas
    // fields that lead out of range give NaN.
    RunCases({
        {"a time value",
         Rec(Primitive(NewDate({Num(86400000)}))) + Rec(Iso(NewDate({Num(86400000)}))),
         {"86400000", "'1970-01-02T00:00:00.000Z'"}},
        {"NaN reads as 0", Rec(Primitive(NewDate({Num(kNaN)}))), {"0"}},
        {"a time value is taken unclipped", Rec(Primitive(NewDate({Num(1e20)}))), {"1e+20"}},
        {"fields",
         Rec(Primitive(NewDate({Num(2012), Num(1), Num(29), Num(13), Num(45), Num(30), Num(250)}))),
         {"1330523130250"}},
        {"two-digit years are 1900s", Rec(Primitive(NewDate({Num(99), Num(0)}))), {"915148800000"}},
        {"year 100 stays", Rec(Iso(NewDate({Num(100), Num(0)}))), {"'0100-01-01T00:00:00.000Z'"}},
        {"month overflow carries", Rec(Iso(NewDate({Num(2000), Num(12), Num(31)}))), {"'2001-01-31T00:00:00.000Z'"}},
        {"fields beyond the valid range give NaN", Rec(Primitive(NewDate({Num(300000), Num(0)}))), {"NaN"}},
        {"a string is parsed", Rec(Primitive(NewDate({Str("2000-01-01T00:00:00.000+01:00")}))), {"946681200000"}},
        {"class and prototype",
         Rec(Method(Get(Get(Global("Object"), "prototype"), "toString"), "call", {NewDate({Num(0)})})) +
             Rec(Builtin("@@instanceof@@", {Global("Date"), NewDate({Num(0)})})),
         {"'[object Date]'", "true"}},
        {"Date() raises", Catching(Rec(Call(Global("Date"), {}))), {"ReferenceError: unimplemented function"}},
        {"getTime is unimplemented",
         Catching(Rec(Method(NewDate({Num(0)}), "getTime", {}))),
         {"ReferenceError: unimplemented function"}},
    });
}

// Lets a running program force a collection at a chosen point between two of its instructions.
void Collect(RValue&, CInstance*, CInstance*, int, RValue*) {
    GC_Collect();
}

// Dates made after a script replaced Date.prototype (and a collection) still
// take the original prototype, whose toISOString they find.
TEST_F(DateTest, DatesKeepTheOriginalPrototype) {
    Builtin_Register("collect", Collect, 0);
    // The program stores a plain object over Date.prototype, collects, and only then makes a Date.
    // After the store the property no longer leads to the original prototype, so the runtime has
    // to keep it alive by another reference; otherwise the new Date would have no toISOString to
    // find.
    RunProgram(NewObj({}) + Global("Date") + "    pop.v.v -9.prototype\n" + "    call.i collect, 0\n    popz.v\n" +
               Rec(Iso(NewDate({Num(0)}))));
    EXPECT_EQ(Log(), std::vector<std::string>{"'1970-01-01T00:00:00.000Z'"});
}

TEST_F(DateTest, ToISOString) {
    // Time values are split by rounding down, so -1 reads as 23:59:59.999 of the day before 1970,
    // and 1.75 shows as .001. Years below 1000 are padded to four digits and those outside four
    // digits get a sign and six, as in -271821. NaN, a value past 8.64e15 and an object without a
    // time value all raise RangeError.
    RunCases({
        {"before 1970 the remainders are floored", Rec(Iso(NewDate({Num(-1)}))), {"'1969-12-31T23:59:59.999Z'"}},
        {"the first year", Rec(Iso(NewDate({Num(-62135596800000)}))), {"'0001-01-01T00:00:00.000Z'"}},
        {"the last second of 9999", Rec(Iso(NewDate({Num(253402300799999)}))), {"'9999-12-31T23:59:59.999Z'"}},
        {"a leap day", Rec(Iso(NewDate({Num(951868799999)}))), {"'2000-02-29T23:59:59.999Z'"}},
        {"milliseconds", Rec(Iso(NewDate({Num(1234567890123)}))), {"'2009-02-13T23:31:30.123Z'"}},
        {"fractions of a millisecond", Rec(Iso(NewDate({Num(1.75)}))), {"'1970-01-01T00:00:00.001Z'"}},
        {"NaN", Catching(Rec(Iso(NewDate({Num(300000), Num(0)})))), {"RangeError: NoMessage"}},
        {"beyond the time range",
         Catching(Rec(Iso(NewDate({Num(8.64e15 + 1)})))) + Rec(Iso(NewDate({Num(-8.64e15)}))),
         {"RangeError: NoMessage", "'-271821-04-20T00:00:00.000Z'"}},
        {"an object without a time value", Catching(Rec(IsoCall(NewObj({})))), {"RangeError: NoMessage"}},
        {"the prototype has none", Catching(Rec(IsoCall(Get(Global("Date"), "prototype")))), {"RangeError: NoMessage"}},
        {"round trip through parse",
         Rec(DateFn("parse", {Iso(NewDate({Num(1234567890123)}))})) + Rec(DateFn("parse", {Iso(NewDate({Num(-1)}))})),
         {"1234567890123", "-1"}},
    });
}

TEST_F(DateTest, UTCAndParse) {
    // Missing arguments of UTC have defaults: no argument at all gives the start of 1900, and a
    // lone year gives its first day. An offset is subtracted from the time read, so +01:00 lands
    // 3600000 ms earlier and -02:30 lands 9000000 ms later. Parsing keeps the fields read before a
    // misfit: "2000-02" is 1 February and "2000-03-15T12" is noon, while "x2000" and "200" yield
    // no year and give 0.
    RunCases({
        {"UTC",
         Rec(DateFn("UTC", {Num(99), Num(0)})) + Rec(DateFn("UTC", {Num(2000), Num(0), Num(1)})) +
             Rec(DateFn("UTC", {Num(2024), Num(6), Num(4), Num(5), Num(6), Num(7), Num(890)})) +
             Rec(DateFn("UTC", {Num(2000), Num(12), Num(1)})),
         {"915148800000", "946684800000", "1720069567890", "978307200000"}},
        {"UTC with missing year and month",
         Rec(DateFn("UTC", {})) + Rec(DateFn("UTC", {Num(2000)})),
         {"-2208988800000", "946684800000"}},
        {"UTC clips", Rec(DateFn("UTC", {Num(275761), Num(0)})), {"NaN"}},
        {"parse with an offset",
         Rec(DateFn("parse", {Str("2000-01-01T00:00:00.000+01:00")})) +
             Rec(DateFn("parse", {Str("2024-07-04T05:06:07.890-02:30")})),
         {"946681200000", "1720078567890"}},
        {"parse with Z", Rec(DateFn("parse", {Str("2000-01-01T00:00:00.000Z")})), {"946684800000"}},
        {"parse stops at the first misfit",
         Rec(DateFn("parse", {Str("x2000")})) + Rec(DateFn("parse", {Str("2000-02")})) +
             Rec(DateFn("parse", {Str("2000-03-15T12")})) + Rec(DateFn("parse", {Str("200")})) +
             Rec(DateFn("parse", {Str("")})),
         {"0", "949363200000", "953121600000", "0", "0"}},
        {"parse of a month 13 carries", Rec(DateFn("parse", {Str("2000-13-01")})), {"978307200000"}},
    });
}

TEST_F(DateTest, NowAndTheCurrentTime) {
    // The clock is read on both sides of the run, so the test holds even when a second ends
    // between the two calls.
    const double before = static_cast<double>(std::time(nullptr)) * 1000.0;
    RunProgram(Rec(DateFn("now", {})) + Rec(Primitive(NewDate({}))));
    const double after = static_cast<double>(std::time(nullptr)) * 1000.0;
    // Without this check an empty log would skip the loop and the test would pass having compared
    // nothing.
    ASSERT_EQ(Log().size(), 2u);
    for (const std::string& line : Log()) {
        const double t = std::stod(line);
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
        // The runtime's clock has a resolution of whole seconds, so each value must be a multiple
        // of 1000. That also makes the comparison with time() times 1000 exact at both ends.
        EXPECT_EQ(0, std::fmod(t, 1000.0));
    }
}

}  // namespace
