/*
 * Wraps a local date-time fixed to one zone without offset, so values compare and subtract as
 * plain wall-clock readings. Parsing tries three ordered lists of text formats. Each format
 * becomes a regular expression that the whole text must match before the library's input facet
 * reads it, and an am/pm suffix then adjusts the hour. Construction from parts range-checks the
 * calendar numbers so the library reports bad dates. Now and Today read the installed process
 * clock.
 */
#include "common/DateTime.h"

#include <cctype>
#include <locale>
#include <sstream>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/local_time/local_time.hpp>
#include <boost/regex.hpp>

#include "common/Clock.h"
#include "common/Exception.h"

namespace pt = boost::posix_time;
namespace lt = boost::local_time;

namespace {

// One accepted text format. The library's input facet skips separators without
// looking at them and stops quietly wherever the text runs out, so each format
// also carries the exact shape a text must have to be read by it.
struct TextFormat {
    std::string pattern;  // for the input facet
    boost::regex shape;   // the whole text, separators and field widths included
    bool hasTime;         // an "am"/"pm" suffix may follow
};

std::string Literal(char c)
{
    // Letters and digits stand for themselves; anything else is escaped, so a '/' or '.' in a
    // pattern matches only that character.
    return std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string("\\") + c;
}

// Builds the expression field by field. For example, "%m/%d/%Y %H" gives a month of one or two
// digits, a slash, a two-digit day, a slash, a four-digit year, a space, an hour 00 to 23, then an
// optional am/pm.
TextFormat MakeFormat(const std::string& pattern)
{
    std::string shape;
    bool hasTime = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A plain character, or a '%' at the very end, is matched literally.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            shape += Literal(pattern[i]);
            continue;
        }
        // Field widths follow the facet: a month of one or two digits, the rest fixed.
        switch (pattern[++i]) {
        case 'm': shape += R"(\d{1,2})"; break;
        case 'd': shape += R"(\d{2})"; break;
        case 'Y': shape += R"(\d{4})"; break;
        case 'y': shape += R"(\d{2})"; break;
        case 'H': shape += R"((?:[01]\d|2[0-3]))"; hasTime = true; break;
        case 'M':
        case 'S': shape += R"([0-5]\d)"; break;
        default: shape += Literal(pattern[i]); break;
        }
    }
    // Only formats with an hour accept the suffix, in any letter case and with any spaces before
    // it.
    if (hasTime) shape += R"((?:\s*[aApP][mM])?)";
    return TextFormat{pattern, boost::regex(shape, boost::regex::perl), hasTime};
}

std::vector<TextFormat> MakeFormats(std::initializer_list<const char*> patterns)
{
    std::vector<TextFormat> formats;
    for (const char* pattern : patterns) formats.push_back(MakeFormat(pattern));
    return formats;
}

const std::vector<TextFormat>& DateTimeFormats()
{
    // Longest first: a text with seconds matches the first format, while one with only minutes
    // fails its shape and falls through to the next.
    static const std::vector<TextFormat> formats = MakeFormats({
        "%m/%d/%Y %H:%M:%S", "%m-%d-%Y %H:%M:%S", "%m.%d.%Y %H:%M:%S",
        "%m/%d/%Y %H:%M", "%m-%d-%Y %H:%M", "%m.%d.%Y %H:%M",
        "%m/%d/%Y %H", "%m-%d-%Y %H", "%m.%d.%Y %H"});
    return formats;
}

const std::vector<TextFormat>& TimeFormats()
{
    static const std::vector<TextFormat> formats = MakeFormats({"%H:%M:%S", "%H:%M", "%H"});
    return formats;
}

const std::vector<TextFormat>& DateFormats()
{
    static const std::vector<TextFormat> formats = MakeFormats({"%m/%d/%Y", "%m-%d-%y", "%m.%d.%Y"});
    return formats;
}

bool ReadWithFacet(const std::string& text, const std::string& pattern, pt::ptime& result)
{
    try {
        std::istringstream stream(text);
        // The locale takes ownership of the facet, which reads with the given pattern in the
        // classic locale.
        stream.imbue(std::locale(std::locale::classic(), new lt::local_time_input_facet(pattern)));
        lt::local_date_time read(pt::not_a_date_time);
        stream >> read;
        if (stream.fail() || read.is_not_a_date_time()) return false;
        result = read.local_time();
        return true;
    }
    catch (const std::exception&) {
        return false;  // an impossible month or day
    }
}

bool TryParseDateTime(const std::string& text, const std::vector<TextFormat>& formats, pt::ptime& result)
{
    for (const TextFormat& format : formats) {
        pt::ptime read;
        // Both checks must pass: the shape rejects any text the facet would read only in part.
        if (!boost::regex_match(text, format.shape) || !ReadWithFacet(text, format.pattern, read)) continue;

        long hour = read.time_of_day().hours();
        // The suffix moves the hour: "03:30 pm" gives 15:30 and "12:05 am" gives 00:05. An hour
        // above 11 stays as it is with pm, and am leaves hours other than 12 alone.
        if (boost::iends_with(text, "pm") && hour <= 11)
            hour += 12;
        else if (boost::iends_with(text, "am") && hour == 12)
            hour = 0;
        result = pt::ptime(read.date(), pt::hours(hour) + pt::minutes(read.time_of_day().minutes()) +
                                            pt::seconds(read.time_of_day().seconds()));
        return true;
    }
    return false;
}

// Calendar numbers travel as unsigned short inside the date library; anything
// outside that range becomes 0, which the library rejects with its own message,
// instead of wrapping round to a valid value.
unsigned short CalendarNumber(int value)
{
    // A month of 70000 becomes 0 rather than wrapping to 4464, and -1 becomes 0 rather than 65535.
    return value < 0 || value > 0xFFFF ? 0 : static_cast<unsigned short>(value);
}

}

std::string DayOfWeekToString(int day)
{
    static const char* const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return day >= 0 && day <= 6 ? names[day] : std::string();
}

lt::time_zone_ptr GetDefaultTimeZone()
{
    static const lt::time_zone_ptr zone(new lt::posix_time_zone("MST-00:00:00"));
    return zone;
}

// Equal to any value built from midnight of 1 January 1400, which IsZero relies on.
DateTime::DateTime() : DateTime(pt::ptime(boost::gregorian::date(1400, 1, 1))) {}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
    : value_(pt::not_a_date_time)
{
    boost::gregorian::date date;
    try {
        // Only the date can throw here; its library message is thrown again as a FormatException.
        date = boost::gregorian::date(CalendarNumber(year), CalendarNumber(month), CalendarNumber(day));
    }
    catch (const std::exception& e) {
        throw FormatException(e.what());
    }
    // The time parts are summed as one duration onto midnight, so hour 25 gives 01:00 on the next
    // day and negative parts move back.
    value_ = lt::local_date_time(pt::ptime(date, pt::hours(hour) + pt::minutes(minute) + pt::seconds(second) +
                                                     pt::milliseconds(millisecond)),
                                 GetDefaultTimeZone());
}

DateTime::DateTime(const pt::ptime& time) : value_(time, GetDefaultTimeZone()) {}

DateTime::DateTime(const lt::local_date_time& time) : value_(time) {}

DateTime DateTime::Now()
{
    const pt::ptime now = Clock::Now();
    // Rebuilding from total milliseconds drops the finer digits: 10:00:00.123456 becomes
    // 10:00:00.123.
    return DateTime(pt::ptime(now.date(), pt::milliseconds(now.time_of_day().total_milliseconds())));
}

DateTime DateTime::Today()
{
    return DateTime(pt::ptime(Clock::Now().date()));
}

DateTime DateTime::Parse(const std::string& text)
{
    const std::string trimmed = boost::algorithm::trim_copy(text);
    pt::ptime read;
    if (TryParseDateTime(trimmed, DateTimeFormats(), read)) return DateTime(read);
    // A time alone takes today's date from the process clock; a date alone means midnight of that
    // day.
    if (TryParseDateTime(trimmed, TimeFormats(), read)) return DateTime(pt::ptime(Clock::Now().date(), read.time_of_day()));
    if (TryParseDateTime(trimmed, DateFormats(), read)) return DateTime(pt::ptime(read.date()));
    throw FormatException("The string was not recognized as a valid DateTime.");
}

bool DateTime::IsZero() const
{
    return *this == DateTime();
}

std::string DateTime::ToString(const std::string& format) const
{
    std::ostringstream text;
    text.imbue(std::locale(std::locale::classic(), new lt::local_time_facet(format.c_str())));
    text << value_;
    return text.str();
}

pt::ptime DateTime::Local() const
{
    return value_.local_time();
}

int DateTime::Year() const { return Local().date().year(); }
int DateTime::Month() const { return Local().date().month(); }
int DateTime::Day() const { return Local().date().day(); }
int DateTime::Hour() const { return Local().time_of_day().hours(); }
int DateTime::Minute() const { return Local().time_of_day().minutes(); }
int DateTime::Second() const { return Local().time_of_day().seconds(); }
// Milliseconds within the current second: a time of day ending in 12.345 seconds gives 345.
int DateTime::Millisecond() const { return static_cast<int>(Local().time_of_day().total_milliseconds() % 1000); }

::DayOfWeek DateTime::DayOfWeek() const
{
    // The library numbers Sunday as 0, which matches the enum.
    return static_cast<::DayOfWeek>(Local().date().day_of_week().as_number());
}

DateTime& DateTime::operator+=(const TimeSpan& span)
{
    value_ += pt::time_duration(span);
    return *this;
}

DateTime DateTime::Add(const TimeSpan& span) const
{
    DateTime result(*this);
    result += span;
    return result;
}

DateTime DateTime::AddSeconds(int seconds) const
{
    return Add(TimeSpan(pt::seconds(seconds)));
}

TimeSpan DateTime::operator-(const DateTime& other) const
{
    // Both sides share the one zone, so the UTC difference equals the wall-clock difference.
    return TimeSpan(value_.utc_time() - other.value_.utc_time());
}

bool DateTime::operator<(const DateTime& other) const { return value_ < other.value_; }
bool DateTime::operator<=(const DateTime& other) const { return value_ <= other.value_; }
bool DateTime::operator==(const DateTime& other) const { return value_ == other.value_; }
bool DateTime::operator!=(const DateTime& other) const { return value_ != other.value_; }
bool DateTime::operator>(const DateTime& other) const { return value_ > other.value_; }
bool DateTime::operator>=(const DateTime& other) const { return value_ >= other.value_; }
