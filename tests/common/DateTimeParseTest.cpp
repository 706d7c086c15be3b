/*
 * Checks DateTime::Parse with two tables: texts that must read as a given date and time, and texts
 * that must each raise FormatException with one fixed message. The fixture fixes the process
 * clock, so a text holding only a time of day takes the clock's date, 15 March 2024. Each accepted
 * result is compared as a whole DateTime with zero milliseconds.
 */
#include <gtest/gtest.h>

#include "common/DateTime.h"
#include "common/Exception.h"
#include "tests/common/DateTimeTestClock.h"

namespace {

// Deriving from FixedClockTest is all that is needed: its SetUp installs the fixed clock before
// each test and its TearDown restores the previous one.
class DateTimeParseTest : public FixedClockTest {};

TEST_F(DateTimeParseTest, AcceptedTexts)
{
    // The clock says 15 March 2024; texts with only a time of day take that date.
    const struct {
        const char* text;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"12/25/2024 18:30:15", 2024, 12, 25, 18, 30, 15},
        {"12-25-2024 18:30:15", 2024, 12, 25, 18, 30, 15},
        {"12.25.2024 18:30:15", 2024, 12, 25, 18, 30, 15},
        {"12/25/2024 18:30", 2024, 12, 25, 18, 30, 0},
        {"12-25-2024 18:30", 2024, 12, 25, 18, 30, 0},
        {"12.25.2024 18:30", 2024, 12, 25, 18, 30, 0},
        {"12/25/2024 18", 2024, 12, 25, 18, 0, 0},
        {"1/05/2024 07", 2024, 1, 5, 7, 0, 0},
        {"18:30:45", 2024, 3, 15, 18, 30, 45},
        {"18:30", 2024, 3, 15, 18, 30, 0},
        {"07:30", 2024, 3, 15, 7, 30, 0},
        {"00:00", 2024, 3, 15, 0, 0, 0},
        {"23", 2024, 3, 15, 23, 0, 0},
        {"12/25/2024", 2024, 12, 25, 0, 0, 0},
        {"12.25.2024", 2024, 12, 25, 0, 0, 0},
        {"12-25-24", 2024, 12, 25, 0, 0, 0},
        {"02/29/2024", 2024, 2, 29, 0, 0, 0},
        {"  18:30  ", 2024, 3, 15, 18, 30, 0},
        {"\t12/25/2024 18:30\n", 2024, 12, 25, 18, 30, 0},
        // The am/pm rule.
        {"07:30 PM", 2024, 3, 15, 19, 30, 0},
        {"07:30pm", 2024, 3, 15, 19, 30, 0},
        {"01:15:00 Pm", 2024, 3, 15, 13, 15, 0},
        {"11 pm", 2024, 3, 15, 23, 0, 0},
        {"12 am", 2024, 3, 15, 0, 0, 0},
        {"12:45 AM", 2024, 3, 15, 0, 45, 0},
        {"12 pm", 2024, 3, 15, 12, 0, 0},
        {"07 am", 2024, 3, 15, 7, 0, 0},
        {"13:00 pm", 2024, 3, 15, 13, 0, 0},
        {"12/25/2024 06:00:00 PM", 2024, 12, 25, 18, 0, 0},
    };
    // Worked am/pm cases from the table: "12:45 AM" reads as 00:45, "07:30pm" as 19:30 and "12 pm"
    // as 12:00, while "13:00 pm" stays 13:00, so a suffix after an hour above 12 changes nothing.
    for (const auto& c : cases) {
        const DateTime value = DateTime::Parse(c.text);
        // The expected value has zero milliseconds, so a time-only text such as "18:30" must not
        // pick up the clock's 123 milliseconds.
        EXPECT_EQ(DateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, 0), value)
            << "'" << c.text << "' read as " << value.ToString("%Y-%m-%d %H:%M:%S");
    }
}

TEST_F(DateTimeParseTest, RejectedTexts)
{
    const char* const cases[] = {
        "", "   ", "abc", "noon",
        // Trailing text after a complete format.
        "18:30x", "18:30:00:00", "12/25/2024 18:30:15 extra", "12/25/2024x",
        // Separators must be the format's own.
        "12/25-2024", "12-25/2024 18:30", "18.30", "18-30", "12/25/2024T18:30", "12/25/2024  18:30",
        // Two-digit years only in the dash form; four digits only in the others.
        "12/25/24", "12.25.24", "12-25-2024x",
        // Impossible values.
        "13/01/2024", "00/10/2024", "02/30/2024", "25:00", "24:00", "12:60", "12:30:60",
        // An am/pm suffix belongs after a time of day only.
        "12/25/2024 pm", "pm",
    };
    for (const char* text : cases) {
        // A text that parses is a failure, reported with the value it was read as; only
        // FormatException is caught, so any other exception type also fails the test.
        try {
            const DateTime value = DateTime::Parse(text);
            ADD_FAILURE() << "'" << text << "' read as " << value.ToString("%Y-%m-%d %H:%M:%S");
        }
        catch (const FormatException& e) {
            EXPECT_EQ("The string was not recognized as a valid DateTime.", e.Message()) << text;
        }
    }
}

}
