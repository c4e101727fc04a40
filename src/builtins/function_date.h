// Date builtins: a date is a real counting days since 1899-12-30 00:00 UTC,
// its fraction the time of day. Fields are read and written in local time or
// in UTC by one process-wide setting (local at start); the local zone comes
// from the environment (TZ). Only 1970 to 3000 can be built or broken down.
// The builtins are registered by Misc_RegisterFunctions.
#pragma once

#include <cstdint>
#include <ctime>

#include "builtins/builtin_table.h"

// The setting: false local, true UTC.
void Date_SetUTC(bool utc);
bool Date_IsUTC();

// The current time broken down by the setting; false when it cannot be.
bool Date_GetCurrentTm(struct tm* out);

bool Date_IsLeapYear(int64_t year);
// Days of a month (1-12) of a year; 0 for a month outside 1-12.
int Date_DaysInMonth(int64_t year, int64_t month);
// A day of 1970 to 3000 that exists in the calendar.
bool Date_IsValidDate(int64_t year, int64_t month, int64_t day);
// Seconds from the start of the year to that moment (month 1-12).
int64_t Date_SecondOfYear(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);

// Date value of a Unix time, and back (truncated toward zero).
double Date_FromTime(int64_t t);
int64_t Date_ToTime(double date);

BUILTIN_ROUTINE(F_DateCurrentDateTime);
BUILTIN_ROUTINE(F_DateCurrentDate);
BUILTIN_ROUTINE(F_DateCurrentTime);
BUILTIN_ROUTINE(F_DateCreateDateTime);
BUILTIN_ROUTINE(F_DateCreateDate);
BUILTIN_ROUTINE(F_DateCreateTime);
BUILTIN_ROUTINE(F_DateValidDateTime);
BUILTIN_ROUTINE(F_DateValidDate);
BUILTIN_ROUTINE(F_DateValidTime);
BUILTIN_ROUTINE(F_DateIncYear);
BUILTIN_ROUTINE(F_DateIncMonth);
BUILTIN_ROUTINE(F_DateIncWeek);
BUILTIN_ROUTINE(F_DateIncDay);
BUILTIN_ROUTINE(F_DateIncHour);
BUILTIN_ROUTINE(F_DateIncMinute);
BUILTIN_ROUTINE(F_DateIncSecond);
BUILTIN_ROUTINE(F_DateGetYear);
BUILTIN_ROUTINE(F_DateGetMonth);
BUILTIN_ROUTINE(F_DateGetWeek);
BUILTIN_ROUTINE(F_DateGetDay);
BUILTIN_ROUTINE(F_DateGetHour);
BUILTIN_ROUTINE(F_DateGetMinute);
BUILTIN_ROUTINE(F_DateGetSecond);
BUILTIN_ROUTINE(F_DateGetWeekday);
BUILTIN_ROUTINE(F_DateGetDayOfYear);
BUILTIN_ROUTINE(F_DateGetHourOfYear);
BUILTIN_ROUTINE(F_DateGetMinuteOfYear);
BUILTIN_ROUTINE(F_DateGetSecondOfYear);
BUILTIN_ROUTINE(F_DateYearSpan);
BUILTIN_ROUTINE(F_DateMonthSpan);
BUILTIN_ROUTINE(F_DateWeekSpan);
BUILTIN_ROUTINE(F_DateDaySpan);
BUILTIN_ROUTINE(F_DateHourSpan);
BUILTIN_ROUTINE(F_DateMinuteSpan);
BUILTIN_ROUTINE(F_DateSecondSpan);
BUILTIN_ROUTINE(F_DateCompareDateTime);
BUILTIN_ROUTINE(F_DateCompareDate);
BUILTIN_ROUTINE(F_DateCompareTime);
BUILTIN_ROUTINE(F_DateDateOf);
BUILTIN_ROUTINE(F_DateTimeOf);
BUILTIN_ROUTINE(F_DateDateTimeString);
BUILTIN_ROUTINE(F_DateDateString);
BUILTIN_ROUTINE(F_DateTimeString);
BUILTIN_ROUTINE(F_DateDaysInMonth);
BUILTIN_ROUTINE(F_DateDaysInYear);
BUILTIN_ROUTINE(F_DateLeapYear);
BUILTIN_ROUTINE(F_DateIsToday);
BUILTIN_ROUTINE(F_DateSetTimezone);
BUILTIN_ROUTINE(F_DateGetTimezone);
