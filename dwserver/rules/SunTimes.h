#pragma once
// Sunrise and sunset for one place on the earth, for the daylight trigger.
//
// The sun's position comes from the usual solar calculation (sunrise and sunset with
// the sun's upper edge on the horizon, refraction included). The day is anchored at
// 00:00 UTC of the requested calendar date, and the result is read back through the
// process's local time zone (TZ), so it is right in any zone, east or west of UTC,
// in half-hour zones and on the days the clocks change.
#include <string>

#include "common/DateTime.h"
#include "common/iless.h"

// One sun event of one day: its local time, or why there is none.
struct SunTime {
    enum Kind {
        Happens,        // `time` holds the local date and time
        SunStaysUp,     // midnight sun: the sun neither rises nor sets that day
        SunStaysDown,   // polar night: the sun neither rises nor sets that day
        OnOtherDays,    // near the polar circles: the event skips this local date (e.g. one
                        // sunset at 23:59 the day before, the next at 00:01 the day after)
    };
    Kind kind = Happens;
    DateTime time;  // zero unless kind is Happens

    explicit operator bool() const { return kind == Happens; }
    // Why there is none, for log lines ("the sun stays up all day", ...); empty when it happens.
    std::string Reason() const;
};

class SunTimes {
public:
    enum Event { Sunrise, Sunset };

    // The place that the host parameters Latitude and Longitude are set to when the
    // command line gives none.
    static constexpr double DefaultLatitude = 34.0522;
    static constexpr double DefaultLongitude = -118.2428;

    // Degrees; latitude north positive (-90..90), longitude east positive (-180..180).
    // ArgumentOutOfRangeException for a value outside its range.
    SunTimes(double latitude, double longitude);

    // From the host parameters Latitude and Longitude (decimal degrees, signs as
    // above); an absent or empty one takes its default. ArgumentException for a text
    // that is not a number, ArgumentOutOfRangeException for one out of range.
    static SunTimes FromParameters(const ParameterMap& parameters);

    // The sun event that falls on the local calendar date of `date` (its time of day is
    // ignored; where sunset comes after midnight, that day's sunset is the one just
    // after 00:00), shifted by `offsetMinutes` (may be negative). The shift is applied
    // to the moment, not to the clock reading, so it stays exact across a clock change.
    SunTime Compute(const DateTime& date, Event event, int offsetMinutes = 0) const;

    double Latitude() const { return latitude_; }
    double Longitude() const { return longitude_; }

private:
    double latitude_;
    double longitude_;
};
