// ES5 date arithmetic on time values: reals counting milliseconds since
// 1970-01-01T00:00:00 UTC. There is no time zone; every result is UTC. NaN
// and the infinities propagate as NaN.
#pragma once

constexpr double kMsPerDay = 86400000.0;

// The runtime's NaN time value, fixed when Date is built.
extern double g_DateNaN;

double Date_DaysInYear(double year);
double Date_DayFromYear(double year);
double Date_TimeFromYear(double year);
double Date_YearFromTime(double t);
double Date_MonthFromTime(double t);
double Date_DateFromTime(double t);
double Date_MakeTime(double hour, double minute, double second, double ms);
double Date_MakeDay(double year, double month, double date);
double Date_MakeDate(double day, double time);
double Date_TimeClip(double t);
