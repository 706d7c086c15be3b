#pragma once
// Local wall-clock date and time values, with the text formats that rule documents
// and REST commands use. Nothing converts between time zones.
#include <string>

#include <boost/date_time/local_time/local_time_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "common/TimeSpan.h"

enum DayOfWeek { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

// The English day name for 0..6, the empty text otherwise.
std::string DayOfWeekToString(int day);

// The one zone every value is made in: no offset, no daylight saving, so a value is
// exactly the wall-clock reading it was built from.
boost::local_time::time_zone_ptr GetDefaultTimeZone();

class DateTime {
public:
    // 1 January 1400, 00:00:00: stands for "no time".
    DateTime();
    // FormatException with the date library's message for an impossible date; the
    // time parts are added to midnight, so out-of-range values carry over.
    DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
    DateTime(const boost::posix_time::ptime& time);
    DateTime(const boost::local_time::local_date_time& time);

    // Read through Clock::Now(), to whole milliseconds.
    static DateTime Now();
    static DateTime Today();
    // The accepted formats, tried in a fixed order; each must match the whole text
    // (an "am"/"pm" suffix aside). FormatException when none does.
    static DateTime Parse(const std::string& text);

    bool IsZero() const;
    // Written by the local-time output facet in the classic locale.
    std::string ToString(const std::string& format) const;

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int Millisecond() const;
    ::DayOfWeek DayOfWeek() const;

    DateTime& operator+=(const TimeSpan& span);
    DateTime Add(const TimeSpan& span) const;
    DateTime AddSeconds(int seconds) const;
    // From the right operand to the left one: negative when the left is earlier.
    TimeSpan operator-(const DateTime& other) const;

    bool operator<(const DateTime& other) const;
    bool operator<=(const DateTime& other) const;
    bool operator==(const DateTime& other) const;
    bool operator!=(const DateTime& other) const;
    bool operator>(const DateTime& other) const;
    bool operator>=(const DateTime& other) const;

private:
    boost::posix_time::ptime Local() const;

    boost::local_time::local_date_time value_;
};
