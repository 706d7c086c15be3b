/*
 * Checks DateTime and TimeSpan values: Now and Today against the fixed clock, the zero value,
 * carrying of out-of-range time parts, rejection of impossible dates, arithmetic, comparison,
 * formatting and day names. Tests that read the clock use the FixedClockTest fixture; the rest
 * build values directly and need no clock. ExpectParts compares each part on its own, so a failure
 * names the part that differs.
 */
#include <gtest/gtest.h>

#include "common/DateTime.h"
#include "common/Exception.h"
#include "tests/common/DateTimeTestClock.h"

namespace {

void ExpectParts(const DateTime& value, int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    EXPECT_EQ(year, value.Year());
    EXPECT_EQ(month, value.Month());
    EXPECT_EQ(day, value.Day());
    EXPECT_EQ(hour, value.Hour());
    EXPECT_EQ(minute, value.Minute());
    EXPECT_EQ(second, value.Second());
    EXPECT_EQ(millisecond, value.Millisecond());
}

class DateTimeTest : public FixedClockTest {};

TEST_F(DateTimeTest, NowIsTheClockToWholeMilliseconds)
{
    // The clock holds 10:20:30 and 123456 microseconds; Now must keep 123 whole milliseconds and
    // drop the rest, which the equality with a 123-millisecond value confirms.
    const DateTime now = DateTime::Now();
    ExpectParts(now, 2024, 3, 15, 10, 20, 30, 123);
    EXPECT_EQ(DateTime(2024, 3, 15, 10, 20, 30, 123), now);
    EXPECT_EQ(Friday, now.DayOfWeek());

    // This moves the same ManualClock the fixture installed, so Now follows it from Friday 15 to
    // Saturday 16 March.
    clock_->Advance(boost::posix_time::hours(24));
    EXPECT_EQ(Saturday, DateTime::Now().DayOfWeek());
}

TEST_F(DateTimeTest, TodayIsMidnight)
{
    ExpectParts(DateTime::Today(), 2024, 3, 15, 0, 0, 0, 0);

    DateTime yesterday = DateTime::Today();
    // One second before midnight of 15 March falls on 14 March at 23:59:59.
    yesterday += TimeSpan(boost::posix_time::seconds(-1));
    ExpectParts(yesterday, 2024, 3, 14, 23, 59, 59, 0);
}

TEST(DateTimeValueTest, ZeroValue)
{
    const DateTime zero;
    EXPECT_TRUE(zero.IsZero());
    ExpectParts(zero, 1400, 1, 1, 0, 0, 0, 0);
    EXPECT_TRUE(DateTime(1400, 1, 1, 0, 0, 0, 0).IsZero());
    EXPECT_FALSE(DateTime(1400, 1, 1, 0, 0, 0, 1).IsZero());
}

TEST(DateTimeValueTest, TimePartsCarryOver)
{
    // Parts beyond their range carry into the next larger part: minute 90 with 1500 milliseconds
    // gives 01:30:01.500, and second -1 on 1 March 2024 borrows back to 29 February, 2024 being a
    // leap year.
    ExpectParts(DateTime(2024, 1, 31, 24, 0, 0, 0), 2024, 2, 1, 0, 0, 0, 0);
    ExpectParts(DateTime(2023, 12, 31, 23, 59, 60, 0), 2024, 1, 1, 0, 0, 0, 0);
    ExpectParts(DateTime(2024, 3, 1, 0, 90, 0, 1500), 2024, 3, 1, 1, 30, 1, 500);
    ExpectParts(DateTime(2024, 3, 1, 0, 0, -1, 0), 2024, 2, 29, 23, 59, 59, 0);
}

TEST(DateTimeValueTest, ImpossibleDatesRaiseFormatException)
{
    const struct {
        int year, month, day;
    } cases[] = {
        {2024, 13, 1}, {2023, 2, 29}, {2024, 2, 30}, {2024, 4, 31}, {2024, 0, 1}, {2024, 1, 0},
        {1399, 12, 31}, {10000, 1, 1},
        // Would wrap round to 2400 inside the date library.
        {67936, 1, 1}, {2024, 65537, 1}, {-1, 1, 1},
    };
    // Each date must throw FormatException with some message; 1399 and 10000 show that years below
    // 1400 and from 10000 up are refused, and 29 February 2024 after the loop shows a real leap
    // day still passes.
    for (const auto& c : cases) {
        try {
            DateTime(c.year, c.month, c.day, 0, 0, 0, 0);
            ADD_FAILURE() << c.year << "-" << c.month << "-" << c.day;
        }
        catch (const FormatException& e) {
            EXPECT_FALSE(e.Message().empty());
        }
    }
    EXPECT_NO_THROW(DateTime(2024, 2, 29, 0, 0, 0, 0));
}

TEST(DateTimeValueTest, ArithmeticAndComparison)
{
    const DateTime start(2024, 3, 15, 23, 59, 30, 0);
    // AddSeconds returns a new value: 23:59:30 plus 45 seconds crosses into 16 March while start
    // stays unchanged.
    const DateTime later = start.AddSeconds(45);
    ExpectParts(later, 2024, 3, 16, 0, 0, 15, 0);
    ExpectParts(start, 2024, 3, 15, 23, 59, 30, 0);
    EXPECT_EQ(later, start.Add(TimeSpan(0, 0, 0, 45, 0)));

    EXPECT_EQ(TimeSpan(0, 0, 0, 45, 0), later - start);
    EXPECT_TRUE((start - later).IsNegative());
    EXPECT_TRUE((start - start).IsZero());

    EXPECT_TRUE(start < later);
    EXPECT_TRUE(start <= later);
    EXPECT_TRUE(start <= start);
    EXPECT_TRUE(later > start);
    EXPECT_TRUE(later >= start);
    EXPECT_TRUE(start != later);
    EXPECT_FALSE(start == later);
}

TEST(DateTimeValueTest, ToStringUsesTheClassicLocale)
{
    const DateTime value(2024, 3, 5, 18, 7, 9, 0);
    EXPECT_EQ("03/05/2024 06:07:09 PM", value.ToString("%m/%d/%Y %I:%M:%S %p"));
    EXPECT_EQ("03/05/2024 12:00:00 AM", DateTime(2024, 3, 5, 0, 0, 0, 0).ToString("%m/%d/%Y %I:%M:%S %p"));
    EXPECT_EQ("18:07:09", value.ToString("%H:%M:%S"));
}

TEST(DateTimeValueTest, DayOfWeekNames)
{
    const char* const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (int day = 0; day < 7; ++day) {
        EXPECT_EQ(names[day], DayOfWeekToString(day));
        // 3 March 2024 was a Sunday.
        EXPECT_EQ(day, DateTime(2024, 3, 3 + day, 0, 0, 0, 0).DayOfWeek());
    }
    EXPECT_EQ("", DayOfWeekToString(7));
    EXPECT_EQ("", DayOfWeekToString(-1));
}

TEST(TimeSpanTest, ConstructionAndTests)
{
    // The arguments run days, hours, minutes, seconds, milliseconds, as the next line shows: 2
    // days and 1 hour make 49 hours, and %H later prints all 49 rather than wrapping at 24.
    const TimeSpan span(2, 1, 0, 30, 0);
    EXPECT_EQ(boost::posix_time::hours(49) + boost::posix_time::seconds(30), boost::posix_time::time_duration(span));
    EXPECT_FALSE(span.IsZero());
    EXPECT_FALSE(span.IsNegative());
    EXPECT_TRUE(TimeSpan().IsZero());
    EXPECT_TRUE(TimeSpan(0, 0, -1, 0, 0).IsNegative());
    EXPECT_TRUE(TimeSpan(0, 0, -1, 0, 0) < TimeSpan());
    EXPECT_TRUE(TimeSpan() < span);
    EXPECT_FALSE(span < span);
}

TEST(TimeSpanTest, ToString)
{
    EXPECT_EQ("49:00:30", TimeSpan(2, 1, 0, 30, 0).ToString("%H:%M:%S"));
    EXPECT_EQ("00:02:00", TimeSpan(0, 0, 2, 0, 0).ToString("%H:%M:%S"));
}

}
