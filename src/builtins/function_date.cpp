/*
 * Implements the script date functions on top of the C library's broken-down time. A date double
 * becomes Unix seconds, is split into fields by gmtime_r or localtime_r, and where a new date is
 * wanted the fields go back through timegm or mktime and become a double again. The g_utc switch
 * is shared state: it picks the zone for field reads, text and creation, while the increments work
 * in UTC and the spans, comparisons and day or time cuts are plain arithmetic on the doubles. A
 * time that cannot be broken down yields a failure value chosen by the builtin.
 */
#include "builtins/function_date.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "builtins/user_locale.h"
#include "core/number_conv.h"
#include "script/value_getters.h"
#include "script/vm_error.h"

namespace {

// Read at each call, so a change affects how existing date values read back but not the values
// themselves.
bool g_utc = false;

// The day number of 1 January 1970 on the date scale, so a date of 25569.0 is Unix time 0.
constexpr double kEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
// 3000-12-31 23:59:59 UTC: the last second the date functions build or break down.
constexpr int64_t kLastTime = 32535215999;
// tm_year values accepted before a build normalises the fields (1969 to 3001).
constexpr int64_t kFirstBuildYear = 69;
// The margin of a year on both sides lets zone offsets and rollover decide: 31 December 1969 19:00
// in a zone five hours behind UTC is Unix time 0. The exact limit is applied to the resulting time
// instead.
constexpr int64_t kLastBuildYear = 1101;
constexpr size_t kDateTextSize = 1024;

// Passed as the argument of a "%s" format, not as the format itself.
constexpr const char* kInvalidConversion = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";

// Selects which struct tm member Increment adds to; weeks have no entry because they are counted
// as seven days.
enum class Field { Year, Month, Day, Hour, Minute, Second };

// The range is tested before anything is written, so a time out of range leaves the output
// untouched and callers must not read it after false.
bool BreakDown(int64_t t, bool utc, struct tm* out) {
    if (t < 0 || t > kLastTime) return false;
    auto seconds = static_cast<time_t>(t);
    std::memset(out, 0, sizeof *out);
    if (utc) return gmtime_r(&seconds, out) != nullptr;
    // localtime_r is not required to read TZ itself, so without this call a changed zone could go
    // unnoticed; mktime does this on its own.
    tzset();
    return localtime_r(&seconds, out) != nullptr;
}

// Field reads, text and the today test come through here, which makes them follow g_utc together.
bool BreakDownDate(double date, struct tm* out) {
    return BreakDown(Date_ToTime(date), g_utc, out);
}

// Guards the narrowing of 64-bit sums to the int members of struct tm.
bool FitsInt(int64_t value) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// The Unix time of the fields (daylight saving decided by the zone), -1 when
// they fall outside 1970 to 3000 or the fields cannot be normalised.
int64_t Build(struct tm* fields, bool utc) {
    // Checked before normalising, so the year must be near the range even if large months or days
    // would carry it back inside.
    if (fields->tm_year < kFirstBuildYear || fields->tm_year > kLastBuildYear) return -1;
    // A negative flag makes mktime work out daylight saving for that moment; the zero left by a
    // memset would claim standard time.
    fields->tm_isdst = -1;
    time_t t = utc ? timegm(fields) : mktime(fields);
    // Also catches the -1 that mktime and timegm return on failure, so callers have one failure
    // value to test.
    if (t < 0 || t > kLastTime) return -1;
    return t;
}

// Fields from script numbers; false when one does not fit the C library's fields.
bool SetFields(struct tm* fields, int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
               int64_t second) {
    // Clears the members that are not set below.
    std::memset(fields, 0, sizeof *fields);
    // Computed in 64 bits so that subtracting 1900 or 1 from the smallest 32-bit argument cannot
    // overflow; the check below then rejects it.
    int64_t values[] = {year - 1900, month - 1, day, hour, minute, second};
    for (int64_t v : values) {
        if (!FitsInt(v)) return false;
    }
    fields->tm_year = static_cast<int>(values[0]);
    fields->tm_mon = static_cast<int>(values[1]);
    fields->tm_mday = static_cast<int>(values[2]);
    fields->tm_hour = static_cast<int>(values[3]);
    fields->tm_min = static_cast<int>(values[4]);
    fields->tm_sec = static_cast<int>(values[5]);
    return true;
}

// The date of fields built in the setting's zone; a failed build is a runtime
// error, and the date of t = -1 where that error returns.
double CreateDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    // Years before 1900 are raised to 1900, which gives tm_year 0 and is then refused by Build.
    // Months, days and times are not clamped: month 14 of 2024 becomes tm_mon 13 and normalises to
    // February 2025.
    if (year < 1900) year = 1900;
    struct tm fields;
    int64_t t = SetFields(&fields, year, month, day, hour, minute, second) ? Build(&fields, g_utc) : -1;
    if (t == -1) VM_Error("%s", kInvalidConversion);
    return Date_FromTime(t);
}

// Adds to one field and lets timegm normalise the rest. Working in UTC on both legs keeps daylight
// saving out, so a day is 86400 seconds whatever g_utc says. Days that do not exist roll on: 31
// January 2023 plus one month is 31 February, which becomes 3 March 2023.
void Increment(RValue& result, RValue* args, Field field, int64_t scale) {
    double date = QVGR(args, 0);
    // Widened before the multiplication, since a 32-bit count of weeks times seven can exceed 32
    // bits.
    int64_t amount = static_cast<int64_t>(QVGI32(args, 1)) * scale;
    struct tm fields;
    if (!BreakDown(Date_ToTime(date), true, &fields)) {
        // An input that cannot be broken down gives -1.0, while a failed rebuild further down
        // gives the date of time -1, just under 25569.
        RValue_SetReal(&result, -1.0);
        return;
    }
    int* target = nullptr;
    switch (field) {
        case Field::Year:
            target = &fields.tm_year;
            break;
        case Field::Month:
            target = &fields.tm_mon;
            break;
        case Field::Day:
            target = &fields.tm_mday;
            break;
        case Field::Hour:
            target = &fields.tm_hour;
            break;
        case Field::Minute:
            target = &fields.tm_min;
            break;
        case Field::Second:
            target = &fields.tm_sec;
            break;
    }
    // The sum stays in 64 bits until FitsInt has accepted it; a sum too large for int leaves t at
    // -1.
    int64_t sum = *target + amount;
    int64_t t = -1;
    if (FitsInt(sum)) {
        *target = static_cast<int>(sum);
        t = Build(&fields, true);
    }
    RValue_SetReal(&result, Date_FromTime(t));
}

// One field of the date broken down by the setting, or the failure value.
template <typename Read>
void ReadField(RValue& result, RValue* args, double failure, Read read) {
    // Left uninitialised, because read runs only after a successful breakdown.
    struct tm fields;
    RValue_SetReal(&result, BreakDownDate(QVGR(args, 0), &fields) ? read(fields) : failure);
}

// Converts the zero-based month and 1900-based year of struct tm to the calendar numbers
// Date_SecondOfYear expects.
int64_t SecondOfYear(const struct tm& f) {
    return Date_SecondOfYear(f.tm_year + 1900LL, f.tm_mon + 1LL, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
}

// Days between the two dates regardless of their order, fraction included; the span builtins scale
// this.
double Span(RValue* args) {
    double a = QVGR(args, 0);
    double b = QVGR(args, 1);
    return std::fabs(a - b);
}

// Exact comparison without tolerance. A NaN on either side equals nothing and is not greater, so
// it ends as -1.
double Compare(double a, double b) {
    if (a == b) return 0.0;
    return a > b ? 1.0 : -1.0;
}

// Keeps the sign of the input: -1.25 gives -0.25.
double Fraction(double d) {
    return d - std::trunc(d);
}

// strftime in the user's locale, never the process locale.
void DateText(RValue& result, RValue* args, const char* format) {
    struct tm fields;
    if (!BreakDownDate(QVGR(args, 0), &fields)) {
        RValue_SetString(&result, "invalid time");
        return;
    }
    // A null locale skips formatting and gives an empty string.
    locale_t locale = UserLocale_Time();
    char text[kDateTextSize];
    size_t length = locale != nullptr ? strftime_l(text, sizeof text, format, &fields, locale) : 0;
    // strftime_l returns 0 when the text does not fit and leaves the buffer contents unspecified,
    // so the terminator is written here before the buffer is used.
    text[length < sizeof text ? length : 0] = '\0';
    RValue_SetString(&result, text);
}

// Whole seconds from the system clock; the zone setting has no influence on the value.
double CurrentDate() {
    return Date_FromTime(static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace

void Date_SetUTC(bool utc) {
    g_utc = utc;
}

bool Date_IsUTC() {
    return g_utc;
}

// Uses the same setting as BreakDownDate, so the two results can be compared field by field.
bool Date_GetCurrentTm(struct tm* out) {
    return BreakDown(static_cast<int64_t>(std::time(nullptr)), g_utc, out);
}

// 2000 is a leap year through the 400 rule, 1900 is not.
bool Date_IsLeapYear(int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month is tested before the table is indexed, so a bad month cannot read outside it.
int Date_DaysInMonth(int64_t year, int64_t month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool Date_IsValidDate(int64_t year, int64_t month, int64_t day) {
    return year >= 1970 && year <= 3000 && month >= 1 && month <= 12 && day >= 1 &&
           day <= Date_DaysInMonth(year, month);
}

// Sums the whole months before this one, then the days before this day. 1 March 2024 at midnight
// is 31 + 29 = 60 days, or 5184000 seconds. The loop stops at December, so a larger month adds no
// further days.
int64_t Date_SecondOfYear(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    int64_t days = day - 1;
    for (int64_t m = 1; m < month && m <= 12; ++m)
        days += Date_DaysInMonth(year, m);
    return second + 60 * minute + 3600 * hour + 86400 * days;
}

double Date_FromTime(int64_t t) {
    // The half second makes the way back to seconds exact.
    return (static_cast<double>(t) + 0.5) / kSecondsPerDay + kEpochDays;
}

// Undoes Date_FromTime: time 10 is stored as 10.5 seconds, and truncation brings back 10 even when
// rounding in the division has shifted the double slightly.
int64_t Date_ToTime(double date) {
    return Num_RealToInt64((date - kEpochDays) * kSecondsPerDay);
}

BUILTIN_ROUTINE(F_DateCurrentDateTime) {
    RValue_SetReal(&result, CurrentDate());
}

// Carries the time of day as well, the same value as the date and time builtin above; date_of
// style cutting is done by F_DateDateOf.
BUILTIN_ROUTINE(F_DateCurrentDate) {
    RValue_SetReal(&result, CurrentDate());
}

BUILTIN_ROUTINE(F_DateCurrentTime) {
    RValue_SetReal(&result, CurrentDate());
}

BUILTIN_ROUTINE(F_DateCreateDateTime) {
    RValue_SetReal(&result, CreateDate(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGI32(args, 3),
                                       QVGI32(args, 4), QVGI32(args, 5)));
}

// Midnight in the setting's zone, so in local time the value need not be a whole number.
BUILTIN_ROUTINE(F_DateCreateDate) {
    RValue_SetReal(&result, CreateDate(QVGI32(args, 0), QVGI32(args, 1), QVGI32(args, 2), 0, 0, 0));
}

// A time of day alone has no date to break down, so it is placed on the
// current day of the setting's zone; its time-of-day fields then read back
// the arguments.
BUILTIN_ROUTINE(F_DateCreateTime) {
    // These are not limited to a clock's range; hour 25 normalises to 01:00 on the following day.
    int32_t hour = QVGI32(args, 0);
    int32_t minute = QVGI32(args, 1);
    int32_t second = QVGI32(args, 2);
    struct tm today;
    if (!Date_GetCurrentTm(&today)) {
        VM_Error("%s", kInvalidConversion);
        RValue_SetReal(&result, Date_FromTime(-1));
        return;
    }
    RValue_SetReal(&result,
                   CreateDate(today.tm_year + 1900LL, today.tm_mon + 1LL, today.tm_mday, hour, minute, second));
}

// Tests the fields without building a date, so zone gaps are not considered and second 60 is
// refused.
BUILTIN_ROUTINE(F_DateValidDateTime) {
    int32_t year = QVGI32(args, 0);
    int32_t month = QVGI32(args, 1);
    int32_t day = QVGI32(args, 2);
    int32_t hour = QVGI32(args, 3);
    int32_t minute = QVGI32(args, 4);
    int32_t second = QVGI32(args, 5);
    bool valid = Date_IsValidDate(year, month, day) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
                 second >= 0 && second <= 59;
    RValue_SetReal(&result, valid ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_DateValidDate) {
    int32_t year = QVGI32(args, 0);
    int32_t month = QVGI32(args, 1);
    int32_t day = QVGI32(args, 2);
    RValue_SetReal(&result, Date_IsValidDate(year, month, day) ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_DateValidTime) {
    int32_t hour = QVGI32(args, 0);
    int32_t minute = QVGI32(args, 1);
    int32_t second = QVGI32(args, 2);
    bool valid = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    RValue_SetReal(&result, valid ? 1.0 : 0.0);
}

BUILTIN_ROUTINE(F_DateIncYear) {
    Increment(result, args, Field::Year, 1);
}
BUILTIN_ROUTINE(F_DateIncMonth) {
    Increment(result, args, Field::Month, 1);
}
// Shares the day field with a scale of 7, so two weeks add 14 to tm_mday.
BUILTIN_ROUTINE(F_DateIncWeek) {
    Increment(result, args, Field::Day, 7);
}
BUILTIN_ROUTINE(F_DateIncDay) {
    Increment(result, args, Field::Day, 1);
}
BUILTIN_ROUTINE(F_DateIncHour) {
    Increment(result, args, Field::Hour, 1);
}
BUILTIN_ROUTINE(F_DateIncMinute) {
    Increment(result, args, Field::Minute, 1);
}
BUILTIN_ROUTINE(F_DateIncSecond) {
    Increment(result, args, Field::Second, 1);
}

BUILTIN_ROUTINE(F_DateGetYear) {
    ReadField(result, args, -1.0, [](const struct tm& f) { return f.tm_year + 1900.0; });
}
BUILTIN_ROUTINE(F_DateGetMonth) {
    ReadField(result, args, -1.0, [](const struct tm& f) { return f.tm_mon + 1.0; });
}
// Weeks are counted from 1 January and start at 0: days 1 to 7 give 0, and 31 December gives 52.
BUILTIN_ROUTINE(F_DateGetWeek) {
    ReadField(result, args, -1.0, [](const struct tm& f) { return static_cast<double>(f.tm_yday / 7); });
}
BUILTIN_ROUTINE(F_DateGetDay) {
    ReadField(result, args, -1.0, [](const struct tm& f) { return static_cast<double>(f.tm_mday); });
}
BUILTIN_ROUTINE(F_DateGetHour) {
    ReadField(result, args, -1.0, [](const struct tm& f) { return static_cast<double>(f.tm_hour); });
}
BUILTIN_ROUTINE(F_DateGetMinute) {
    ReadField(result, args, -1.0, [](const struct tm& f) { return static_cast<double>(f.tm_min); });
}
BUILTIN_ROUTINE(F_DateGetSecond) {
    ReadField(result, args, -1.0, [](const struct tm& f) { return static_cast<double>(f.tm_sec); });
}
// Sunday is 0 and Saturday 6, as in struct tm.
BUILTIN_ROUTINE(F_DateGetWeekday) {
    ReadField(result, args, -1.0, [](const struct tm& f) { return static_cast<double>(f.tm_wday); });
}
// Passing the day plus one makes the count start at 1: 1 January becomes day 2, one full day of
// seconds, and 86400 / 86400 is 1.
BUILTIN_ROUTINE(F_DateGetDayOfYear) {
    ReadField(result, args, 0.0, [](const struct tm& f) {
        return static_cast<double>(Date_SecondOfYear(f.tm_year + 1900LL, f.tm_mon + 1LL, f.tm_mday + 1LL, 0, 0, 0) /
                                   86400);
    });
}
// Whole hours elapsed, starting at 0; 2 January 03:00 gives 27.
BUILTIN_ROUTINE(F_DateGetHourOfYear) {
    ReadField(result, args, 0.0, [](const struct tm& f) { return static_cast<double>(SecondOfYear(f) / 3600); });
}
BUILTIN_ROUTINE(F_DateGetMinuteOfYear) {
    ReadField(result, args, 0.0, [](const struct tm& f) { return static_cast<double>(SecondOfYear(f) / 60); });
}
BUILTIN_ROUTINE(F_DateGetSecondOfYear) {
    ReadField(result, args, 0.0, [](const struct tm& f) { return static_cast<double>(SecondOfYear(f)); });
}

// A span of 365.25 days gives 1.0, and 365 days give about 0.9993; calendar years are not
// consulted.
BUILTIN_ROUTINE(F_DateYearSpan) {
    RValue_SetReal(&result, Span(args) * 0.0027378507871321013);
}
// A span of 30.4375 days gives 1.0, whichever months lie between.
BUILTIN_ROUTINE(F_DateMonthSpan) {
    RValue_SetReal(&result, Span(args) * 0.03285420944558522);
}
BUILTIN_ROUTINE(F_DateWeekSpan) {
    RValue_SetReal(&result, Span(args) / 7.0);
}
BUILTIN_ROUTINE(F_DateDaySpan) {
    RValue_SetReal(&result, Span(args));
}
BUILTIN_ROUTINE(F_DateHourSpan) {
    RValue_SetReal(&result, Span(args) * 24.0);
}
BUILTIN_ROUTINE(F_DateMinuteSpan) {
    RValue_SetReal(&result, Span(args) * 1440.0);
}
BUILTIN_ROUTINE(F_DateSecondSpan) {
    RValue_SetReal(&result, Span(args) * 86400.0);
}

BUILTIN_ROUTINE(F_DateCompareDateTime) {
    double a = QVGR(args, 0);
    double b = QVGR(args, 1);
    RValue_SetReal(&result, Compare(a, b));
}
// Compares the dates after conversion to whole numbers, so days divide by the date scale in UTC
// and not by the local zone.
BUILTIN_ROUTINE(F_DateCompareDate) {
    double a = QVGR(args, 0);
    double b = QVGR(args, 1);
    RValue_SetReal(&result, Compare(Num_RealToInt32(a), Num_RealToInt32(b)));
}
// Only the fractions count, so the result ignores the day and, like the scale, takes the time of
// day in UTC.
BUILTIN_ROUTINE(F_DateCompareTime) {
    double a = QVGR(args, 0);
    double b = QVGR(args, 1);
    RValue_SetReal(&result, Compare(Fraction(a), Fraction(b)));
}

BUILTIN_ROUTINE(F_DateDateOf) {
    RValue_SetReal(&result, Num_RealToInt32(QVGR(args, 0)));
}
BUILTIN_ROUTINE(F_DateTimeOf) {
    RValue_SetReal(&result, Fraction(QVGR(args, 0)));
}

// The %c, %x and %X formats give the locale's own layout for date with time, date, and time.
BUILTIN_ROUTINE(F_DateDateTimeString) {
    DateText(result, args, "%c");
}
BUILTIN_ROUTINE(F_DateDateString) {
    DateText(result, args, "%x");
}
BUILTIN_ROUTINE(F_DateTimeString) {
    DateText(result, args, "%X");
}

BUILTIN_ROUTINE(F_DateDaysInMonth) {
    ReadField(result, args, 0.0, [](const struct tm& f) {
        return static_cast<double>(Date_DaysInMonth(f.tm_year + 1900LL, f.tm_mon + 1LL));
    });
}
// A date that cannot be broken down counts as an ordinary year of 365 days.
BUILTIN_ROUTINE(F_DateDaysInYear) {
    ReadField(result, args, 365.0,
              [](const struct tm& f) { return Date_IsLeapYear(f.tm_year + 1900LL) ? 366.0 : 365.0; });
}
BUILTIN_ROUTINE(F_DateLeapYear) {
    ReadField(result, args, 0.0, [](const struct tm& f) { return Date_IsLeapYear(f.tm_year + 1900LL) ? 1.0 : 0.0; });
}

// The conditions run left to right, so neither struct is read before its breakdown has succeeded.
// The day of the year with the year settles the match.
BUILTIN_ROUTINE(F_DateIsToday) {
    struct tm date;
    struct tm now;
    bool today = BreakDownDate(QVGR(args, 0), &date) && Date_GetCurrentTm(&now) && date.tm_year == now.tm_year &&
                 date.tm_mon == now.tm_mon && date.tm_yday == now.tm_yday;
    RValue_SetReal(&result, today ? 1.0 : 0.0);
}

// Zero selects local time, other values UTC.
BUILTIN_ROUTINE(F_DateSetTimezone) {
    g_utc = QVGI32(args, 0) != 0;
    RValue_SetReal(&result, 0.0);
}

BUILTIN_ROUTINE(F_DateGetTimezone) {
    RValue_SetReal(&result, g_utc ? 1.0 : 0.0);
}
