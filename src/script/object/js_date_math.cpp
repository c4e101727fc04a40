// ES5 date arithmetic (days, years, months, MakeTime, MakeDay, MakeDate,
// TimeClip) on reals, floors taken mathematically.
#include "script/object/js_date_math.h"

#include <cmath>
#include <limits>

// Holds a quiet NaN from the start, so the functions below can return it before JS_InitDate
// assigns it again.
double g_DateNaN = std::numeric_limits<double>::quiet_NaN();

namespace {

// Common-year offsets; Date_MakeDay and Date_DateFromTime add the leap day themselves from index 2
// (March) on.
constexpr double kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// The last day within a year (exclusive) of each month in a common year.
constexpr double kMonthEnd[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool IsFinite(double d) {
    return std::isfinite(d);
}

// The floor puts times before 1970 in the right day: t = -1 gives day -1, where truncation would
// give 0.
double Day(double t) {
    return std::floor(t / kMsPerDay);
}

double Leap(double year) {
    return Date_DaysInYear(year) == 366.0 ? 1.0 : 0.0;
}

double DayWithinYear(double t, double year) {
    return Day(t) - Date_DayFromYear(year);
}

}  // namespace

double Date_DaysInYear(double year) {
    if (!IsFinite(year)) return g_DateNaN;
    if (std::fmod(year, 4.0) != 0.0) return 365.0;
    if (std::fmod(year, 100.0) != 0.0) return 366.0;
    return std::fmod(year, 400.0) == 0.0 ? 366.0 : 365.0;
}

// The three floors count the leap days between 1970 and the start of the year, and all are 0 for
// 1970. For 1973 the result is 365 * 3 + 1 = 1096, as the leap day of 1972 first counts in the
// year after it.
double Date_DayFromYear(double year) {
    return 365.0 * (year - 1970.0) + std::floor((year - 1969.0) / 4.0) - std::floor((year - 1901.0) / 100.0) +
           std::floor((year - 1601.0) / 400.0);
}

double Date_TimeFromYear(double year) {
    return kMsPerDay * Date_DayFromYear(std::floor(year));
}

double Date_YearFromTime(double t) {
    if (!IsFinite(t)) return g_DateNaN;
    // An estimate from the mean Gregorian year, then the exact year found by
    // stepping. Far beyond any valid time value the reals cannot tell
    // neighbouring years apart; the steps are bounded so that such a value
    // still ends.
    double year = std::floor(t / (kMsPerDay * 365.2425)) + 1970.0;
    for (int i = 0; i < 8 && Date_TimeFromYear(year) > t; ++i)
        year -= 1.0;
    // The estimate can fall one year short: 1971-01-01 is day 365, and 365 / 365.2425 floors to 0,
    // giving 1970 until this loop steps on.
    for (int i = 0; i < 8 && Date_TimeFromYear(year + 1.0) <= t; ++i)
        year += 1.0;
    return year;
}

double Date_MonthFromTime(double t) {
    if (!IsFinite(t)) return g_DateNaN;
    const double year = Date_YearFromTime(t);
    const double d = DayWithinYear(t, year);
    const double leap = Leap(year);
    // January is tested apart because a leap day moves only the later month ends. Day 59 is 29
    // February in a leap year (59 < 59 + 1) and 1 March otherwise.
    if (d < kMonthEnd[0]) return 0.0;
    for (int month = 1; month < 12; ++month) {
        if (d < kMonthEnd[month] + leap) return month;
    }
    return 11.0;
}

double Date_DateFromTime(double t) {
    if (!IsFinite(t)) return g_DateNaN;
    const double year = Date_YearFromTime(t);
    const double d = DayWithinYear(t, year);
    const double leap = Leap(year);
    const int month = static_cast<int>(Date_MonthFromTime(t));
    if (month == 0) return d + 1.0;
    if (month == 1) return d - 30.0;
    return d - (kDaysBeforeMonth[month] - 1.0) - leap;
}

double Date_MakeTime(double hour, double minute, double second, double ms) {
    if (!IsFinite(hour) || !IsFinite(minute) || !IsFinite(second) || !IsFinite(ms)) return g_DateNaN;
    // Fields outside their usual range carry over by plain addition: minute 90 adds 5400000 ms.
    return std::floor(hour) * 3600000.0 + std::floor(minute) * 60000.0 + std::floor(second) * 1000.0 + std::floor(ms);
}

double Date_MakeDay(double year, double month, double date) {
    if (!IsFinite(year) || !IsFinite(month) || !IsFinite(date)) return g_DateNaN;
    const double y = std::floor(year);
    const double m = std::floor(month);
    const double dt = std::floor(date);
    // Months outside 0 to 11 carry into the year: month -1 of 2020 becomes month 11 of 2019.
    const double ym = y + std::floor(m / 12.0);
    double mn = std::fmod(m, 12.0);
    // fmod keeps the sign of m, so without this a negative month would index before the table.
    if (mn < 0.0) mn += 12.0;
    const int monthIndex = static_cast<int>(mn);
    double day = Day(Date_TimeFromYear(ym)) + kDaysBeforeMonth[monthIndex];
    if (monthIndex >= 2) day += Leap(ym);
    // Dates count from 1, and a date of 0 yields the last day of the month before.
    return day + dt - 1.0;
}

double Date_MakeDate(double day, double time) {
    if (!IsFinite(day) || !IsFinite(time)) return g_DateNaN;
    return day * kMsPerDay + time;
}

double Date_TimeClip(double t) {
    if (!IsFinite(t) || std::fabs(t) > 8.64e15) return g_DateNaN;
    return std::floor(t);
}
