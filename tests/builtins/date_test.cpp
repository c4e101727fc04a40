// Date builtins. Expected values are computed with Python's calendar.timegm
// and the date-value formula (t + 0.5) / 86400 + 25569; the zone comes from
// TZ, set per test (POSIX zone rules need no time-zone database).
#include <cmath>

#include "builtins/function_date.h"
#include "builtins_test_util.h"

namespace {

using btest::ScopedEnv;
using btest::Value;

// Runs the date builtins by name and compares the doubles they return exactly, so each expected
// value carries the half second of the formula: t = 0 gives 25569 + 0.5 / 86400. The UTC switch
// and TZ are process-wide state that the builtins read, so SetUp turns UTC on, TearDown turns it
// off, and a test that needs a local zone changes both itself. Range errors are collected in
// host.reports, which lets a test go on after a fatal one and look at the value still returned.
class DateTest : public btest::BuiltinsTest {
protected:
    void SetUp() override {
        BuiltinsTest::SetUp();
        Date_SetUTC(true);
    }
    void TearDown() override {
        Date_SetUTC(false);
        BuiltinsTest::TearDown();
    }
    double Date(int y, int m, int d) { return Real("date_create_date", {y, m, d}); }
    double DateTime(int y, int m, int d, int h, int mi, int s) {
        return Real("date_create_datetime", {y, m, d, h, mi, s});
    }

    // As a member this exists before SetUp runs and lasts until after TearDown, so TZ is fixed for
    // the whole test.
    ScopedEnv tz_{"TZ", "UTC0"};
};

TEST_F(DateTest, CreationInUTC) {
    // Day 25569 is the epoch itself. 12 May 2016 is 16933 days later, hence 42502, and 13:04:05
    // adds 47045.5 / 86400.
    EXPECT_EQ(DateTime(1970, 1, 1, 0, 0, 0), 25569.000005787037);
    EXPECT_EQ(Date(2016, 5, 12), 42502.000005787035);
    EXPECT_EQ(DateTime(2016, 5, 12, 13, 4, 5), 42502.544508101855);
    // The last second that can be built without a report; one second more is refused in the range
    // test below.
    EXPECT_EQ(DateTime(3000, 12, 31, 23, 59, 59), 402133.99999421294);
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(DateTest, FieldsReadBack) {
    double epoch = DateTime(1970, 1, 1, 0, 0, 0);
    EXPECT_EQ(Real("date_get_year", {epoch}), 1970);
    EXPECT_EQ(Real("date_get_second", {epoch}), 0);
    double moment = DateTime(2016, 3, 1, 10, 30, 15);
    // 1 March 2016 is day 61 counted from 1, but weeks and hours count what has passed: (61 - 1) /
    // 7 = 8 and 60 * 24 + 10 = 1450. Minutes and seconds follow from there, 1450 * 60 + 30 = 87030
    // and 87030 * 60 + 15 = 5221815. Weekday 2 is Tuesday, with Sunday as 0.
    struct {
        const char* name;
        double expected;
    } cases[] = {
        {"date_get_year", 2016},
        {"date_get_month", 3},
        {"date_get_day", 1},
        {"date_get_hour", 10},
        {"date_get_minute", 30},
        {"date_get_second", 15},
        {"date_get_weekday", 2},
        {"date_get_week", 8},
        {"date_get_day_of_year", 61},
        {"date_get_hour_of_year", 1450},
        {"date_get_minute_of_year", 87030},
        {"date_get_second_of_year", 5221815},
        {"date_days_in_month", 31},
        {"date_days_in_year", 366},
        {"date_leap_year", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Real(c.name, {moment}), c.expected) << c.name;
    EXPECT_EQ(Real("date_get_weekday", {Date(2016, 5, 12)}), 4);
    // Weeks are blocks of seven days from 1 January, whatever weekday that is, so the number
    // changes between the 7th and the 8th.
    EXPECT_EQ(Real("date_get_week", {Date(2016, 1, 7)}), 0);
    EXPECT_EQ(Real("date_get_week", {Date(2016, 1, 8)}), 1);
    // 2000 is a leap year because 400 divides it; 2100 is not, since 100 divides it and 400 does
    // not.
    EXPECT_EQ(Real("date_days_in_month", {Date(2000, 2, 10)}), 29);
    EXPECT_EQ(Real("date_days_in_month", {Date(2100, 2, 10)}), 28);
    EXPECT_EQ(Real("date_days_in_year", {Date(2000, 6, 1)}), 366);
    EXPECT_EQ(Real("date_days_in_year", {Date(2100, 6, 1)}), 365);
    // Less than nine seconds past the epoch still breaks down.
    EXPECT_EQ(Real("date_get_second", {DateTime(1970, 1, 1, 0, 0, 5)}), 5);
}

TEST_F(DateTest, BeforeTheEpochEachBuiltinGivesItsFailureValue) {
    // Noon of 31 December 1969, half a day before the epoch.
    double before = 25568.5;
    // The failure value differs by builtin: -1 for single fields, 0 for counts within the year and
    // for yes/no answers, 365 for the length of the year. Scripts can see these values, so they
    // must not be made uniform.
    struct {
        const char* name;
        double expected;
    } cases[] = {
        {"date_get_year", -1},        {"date_get_month", -1},         {"date_get_week", -1},
        {"date_get_day", -1},         {"date_get_hour", -1},          {"date_get_minute", -1},
        {"date_get_second", -1},      {"date_get_weekday", -1},       {"date_get_day_of_year", 0},
        {"date_get_hour_of_year", 0}, {"date_get_minute_of_year", 0}, {"date_get_second_of_year", 0},
        {"date_days_in_month", 0},    {"date_days_in_year", 365},     {"date_leap_year", 0},
        {"date_is_today", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Real(c.name, {before}), c.expected) << c.name;
    EXPECT_EQ(Real("date_inc_day", {before, 1}), -1);
    EXPECT_EQ(Text("date_datetime_string", {before}), "invalid time");
    EXPECT_EQ(Text("date_date_string", {before}), "invalid time");
    EXPECT_EQ(Text("date_time_string", {before}), "invalid time");
    // Reading an early date fails quietly; the report belongs to building one.
    EXPECT_TRUE(host.reports.empty());
}

TEST_F(DateTest, BuildingOutsideTheRangeIsARuntimeError) {
    const char* message = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";
    // t = -1 still goes through the formula, (-1 + 0.5) / 86400 + 25569, so the caller gets a
    // value as well as the fatal report.
    EXPECT_EQ(DateTime(1969, 12, 31, 23, 59, 59), 25568.99999421296);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{message});
    EXPECT_TRUE(host.reports[0].fatal);
    host.reports.clear();
    DateTime(3001, 1, 1, 0, 0, 0);
    Date(1234, 1, 1);  // counts as 1900
    // The smallest int, spelled this way because 2147483648 does not fit an int. Such a year and
    // month must end in the ordinary report too.
    Date(-2147483647 - 1, -2147483647 - 1, 5);
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{message, message, message}));
}

TEST_F(DateTest, Validity) {
    // Validity means both a real calendar day and one inside the supported years: 1 January 1969
    // exists but is refused, while both ends of the range, 1970 and 3000, are accepted.
    struct {
        std::vector<Value> args;
        double expected;
    } dates[] = {{{2016, 2, 29}, 1},  {{2015, 2, 29}, 0}, {{1969, 1, 1}, 0},  {{1970, 1, 1}, 1},
                 {{3000, 12, 31}, 1}, {{2016, 13, 1}, 0}, {{2016, 4, 31}, 0}, {{2016, 4, 0}, 0}};
    for (auto& c : dates)
        EXPECT_EQ(Real("date_valid_date", c.args), c.expected);
    EXPECT_EQ(Real("date_valid_time", {24, 0, 0}), 0);
    EXPECT_EQ(Real("date_valid_time", {23, 59, 59}), 1);
    EXPECT_EQ(Real("date_valid_time", {0, -1, 0}), 0);
    EXPECT_EQ(Real("date_valid_datetime", {2016, 2, 29, 23, 59, 59}), 1);
    // One bad part is enough to fail the whole: here the minute, in the next line the day.
    EXPECT_EQ(Real("date_valid_datetime", {2016, 2, 29, 23, 60, 59}), 0);
    EXPECT_EQ(Real("date_valid_datetime", {2015, 2, 29, 0, 0, 0}), 0);
}

TEST_F(DateTest, SteppingRollsOverLikeTheCalendar) {
    // The field is stepped first and the excess days carried on: 31 February is 3 March in 2015
    // with its 28 days, and 2 March in 2016 with 29.
    EXPECT_EQ(Real("date_inc_month", {Date(2015, 1, 31), 1}), Date(2015, 3, 3));
    EXPECT_EQ(Real("date_inc_month", {Date(2016, 1, 31), 1}), Date(2016, 3, 2));
    EXPECT_EQ(Real("date_inc_year", {Date(2016, 2, 29), 1}), Date(2017, 3, 1));
    EXPECT_EQ(Real("date_inc_week", {Date(2016, 12, 28), 1}), Date(2017, 1, 4));
    EXPECT_EQ(Real("date_inc_day", {Date(2016, 3, 1), -1}), Date(2016, 2, 29));
    EXPECT_EQ(Real("date_inc_hour", {Date(2016, 3, 1), 25}), DateTime(2016, 3, 2, 1, 0, 0));
    EXPECT_EQ(Real("date_inc_minute", {Date(2016, 3, 1), -1}), DateTime(2016, 2, 29, 23, 59, 0));
    EXPECT_EQ(Real("date_inc_second", {Date(2016, 3, 1), 61}), DateTime(2016, 3, 1, 0, 1, 1));
    // An amount that cannot be added to the field gives the date of t = -1.
    EXPECT_EQ(Real("date_inc_year", {Date(2016, 3, 1), 2147483647}), 25568.99999421296);
}

TEST_F(DateTest, SpansAndComparisons) {
    double a = DateTime(2016, 3, 1, 6, 0, 0);
    double b = DateTime(2016, 3, 1, 18, 0, 0);
    EXPECT_EQ(Real("date_day_span", {a, b}), Real("date_day_span", {b, a}));
    // A year counts as 365.25 days and a month as a twelfth of that, so these spans do not depend
    // on the calendar.
    EXPECT_EQ(Real("date_year_span", {0, 365.25}), 1);
    EXPECT_EQ(Real("date_month_span", {0, 365.25}), 12);
    EXPECT_EQ(Real("date_week_span", {0, 14}), 2);
    EXPECT_EQ(Real("date_hour_span", {1, 1.5}), 12);
    EXPECT_EQ(Real("date_minute_span", {1, 1.5}), 720);
    EXPECT_EQ(Real("date_second_span", {1, 1.5}), 43200);
    EXPECT_EQ(Real("date_compare_date", {a, b}), 0);
    EXPECT_EQ(Real("date_compare_datetime", {a, b}), -1);
    EXPECT_EQ(Real("date_compare_datetime", {b, a}), 1);
    EXPECT_EQ(Real("date_compare_datetime", {a, a}), 0);
    EXPECT_EQ(Real("date_compare_time", {b, a - 3}), 1);
    // The date alone decides: a + 1 is a day later, although its time of day, 06:00, is before
    // 18:00.
    EXPECT_EQ(Real("date_compare_date", {a + 1, b}), 1);
    EXPECT_EQ(Real("date_date_of", {42500.75}), 42500);
    EXPECT_EQ(Real("date_time_of", {42500.75}), 0.75);
    // The split is toward zero and both parts keep the sign, so -1.25 gives -1 and -0.25, not -2
    // and 0.75.
    EXPECT_EQ(Real("date_date_of", {-1.25}), -1);
    EXPECT_EQ(Real("date_time_of", {-1.25}), -0.25);
}

TEST_F(DateTest, TextsFollowTheUsersLocale) {
    // LC_ALL overrides the other locale variables, which pins the order of the fields and the
    // English names.
    ScopedEnv locale("LC_ALL", "C");
    double moment = DateTime(2016, 5, 12, 13, 4, 5);
    EXPECT_EQ(Text("date_datetime_string", {moment}), "Thu May 12 13:04:05 2016");
    EXPECT_EQ(Text("date_date_string", {moment}), "05/12/16");
    EXPECT_EQ(Text("date_time_string", {moment}), "13:04:05");
}

TEST_F(DateTest, TimezoneSetting) {
    EXPECT_EQ(Real("date_set_timezone", {0}), 0);
    EXPECT_EQ(Real("date_get_timezone"), 0);
    Call("date_set_timezone", {1});
    EXPECT_EQ(Real("date_get_timezone"), 1);
    // Back to 0 first, so that the 1 read at the end can only come from the 5: a nonzero setting
    // reads back as 1.
    Call("date_set_timezone", {0});
    Call("date_set_timezone", {5});
    EXPECT_EQ(Real("date_get_timezone"), 1);
}

TEST_F(DateTest, LocalZoneFromTheEnvironment) {
    // POSIX offsets count westward, so EST5 is five hours behind UTC and JST-9 below is nine
    // ahead. The rules start daylight time on the second Sunday of March and end it on the first
    // Sunday of November.
    ScopedEnv zone("TZ", "EST5EDT,M3.2.0,M11.1.0");
    Call("date_set_timezone", {0});
    // Noon of a summer day in New York is 16:00 UTC.
    double noon = DateTime(2016, 7, 1, 12, 0, 0);
    EXPECT_EQ(noon, 42552.666672453706);
    EXPECT_EQ(Real("date_get_hour", {noon}), 12);
    Call("date_set_timezone", {1});
    EXPECT_EQ(Real("date_get_hour", {noon}), 16);
    // Stepping works on UTC fields whatever the setting.
    Call("date_set_timezone", {0});
    EXPECT_EQ(Real("date_get_hour", {Real("date_inc_hour", {noon, 1})}), 13);
    // Midnight of the epoch day east of Greenwich lies before the epoch.
    ScopedEnv east("TZ", "JST-9");
    // Midnight at nine hours ahead is 15:00 UTC on 31 December 1969, t = -32400.
    Date(1970, 1, 1);
    EXPECT_EQ(ReportTexts(),
              std::vector<std::string>{"invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"});
}

TEST_F(DateTest, CurrentTime) {
    // The order of the calls matters, as the clock moves on between them. That the date is not
    // below the earlier moment shows that it keeps its time of day.
    double before = Real("date_current_datetime");
    double date = Real("date_current_date");
    double time = Real("date_current_time");
    double after = Real("date_current_datetime");
    EXPECT_LE(before, date);
    EXPECT_LE(date, time);
    EXPECT_LE(time, after);
    EXPECT_LT(after - before, 2.0 / 86400);
    EXPECT_EQ(Real("date_is_today", {after}), 1);
    EXPECT_EQ(Real("date_is_today", {after - 2}), 0);
    struct tm now;
    // An assertion, because the fields of now are read next and are unset if the call fails.
    ASSERT_TRUE(Date_GetCurrentTm(&now));
    EXPECT_EQ(Real("date_get_year", {after}), now.tm_year + 1900);
}

TEST_F(DateTest, TimeOfDayAloneLandsOnTheCurrentDay) {
    double t = Real("date_create_time", {10, 20, 30});
    EXPECT_EQ(Real("date_get_hour", {t}), 10);
    EXPECT_EQ(Real("date_get_minute", {t}), 20);
    EXPECT_EQ(Real("date_get_second", {t}), 30);
    // Taking the day number off a value near 45000 leaves rounding error in the fraction, so this
    // cannot be an exact comparison. 1e-9 of a day is under a tenth of a millisecond.
    EXPECT_NEAR(Real("date_time_of", {t}), (10 * 3600 + 20 * 60 + 30.5) / 86400, 1e-9);
    EXPECT_TRUE(host.reports.empty());
}

TEST(DateHelpers, CalendarRules) {
    EXPECT_TRUE(Date_IsLeapYear(2000));
    EXPECT_FALSE(Date_IsLeapYear(2100));
    EXPECT_TRUE(Date_IsLeapYear(2016));
    EXPECT_EQ(Date_DaysInMonth(2016, 2), 29);
    EXPECT_EQ(Date_DaysInMonth(2016, 13), 0);
    EXPECT_EQ(Date_SecondOfYear(2016, 3, 1, 10, 30, 15), 5221815);
    // The half second added on the way out must drop away again on the way back.
    EXPECT_EQ(Date_ToTime(Date_FromTime(1234567890)), 1234567890);
    EXPECT_EQ(Date_ToTime(Date_FromTime(0)), 0);
}

}  // namespace
