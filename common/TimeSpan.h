#pragma once
// A signed duration with microsecond resolution.
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class TimeSpan {
public:
    TimeSpan() = default;
    TimeSpan(int days, int hours, int minutes, int seconds, int milliseconds);
    TimeSpan(const boost::posix_time::time_duration& duration);
    operator boost::posix_time::time_duration() const { return value_; }

    bool IsZero() const;
    bool IsNegative() const;
    bool operator<(const TimeSpan& other) const;
    bool operator==(const TimeSpan& other) const;

    // Written by the library's time output facet, e.g. "%H:%M:%S".
    std::string ToString(const std::string& format) const;

private:
    boost::posix_time::time_duration value_ = boost::posix_time::time_duration(0, 0, 0);
};
