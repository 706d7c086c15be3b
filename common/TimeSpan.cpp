#include "common/TimeSpan.h"

#include <locale>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>

TimeSpan::TimeSpan(int days, int hours, int minutes, int seconds, int milliseconds)
    : value_(boost::posix_time::hours(static_cast<long>(days) * 24 + hours) + boost::posix_time::minutes(minutes) +
             boost::posix_time::seconds(seconds) + boost::posix_time::milliseconds(milliseconds))
{
}

TimeSpan::TimeSpan(const boost::posix_time::time_duration& duration) : value_(duration) {}

bool TimeSpan::IsZero() const
{
    return value_.ticks() == 0;
}

bool TimeSpan::IsNegative() const
{
    return value_.is_negative();
}

bool TimeSpan::operator<(const TimeSpan& other) const
{
    return value_ < other.value_;
}

bool TimeSpan::operator==(const TimeSpan& other) const
{
    return value_ == other.value_;
}

std::string TimeSpan::ToString(const std::string& format) const
{
    auto* facet = new boost::posix_time::time_facet();  // owned by the locale
    facet->time_duration_format(format.c_str());
    std::ostringstream text;
    text.imbue(std::locale(std::locale::classic(), facet));
    text << value_;
    return text.str();
}
