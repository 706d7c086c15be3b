#include "dwserver/rules/SunTimes.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "common/Exception.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

double Radians(double degrees) { return degrees * Pi / 180.0; }
double Degrees(double radians) { return radians * 180.0 / Pi; }

// The solar functions; T is Julian centuries since J2000, angles in degrees.

double JulianDay(int year, int month, int day)
{
    if (month <= 2) {
        year -= 1;
        month += 12;
    }
    const double a = std::floor(year / 100.0);
    const double b = 2 - a + std::floor(a / 4);
    return std::floor(365.25 * (year + 4716)) + std::floor(30.6001 * (month + 1)) + day + b - 1524.5;
}

double JulianCentury(double jd) { return (jd - 2451545.0) / 36525.0; }

double GeomMeanLongSun(double t)
{
    double l0 = 280.46646 + t * (36000.76983 + 0.0003032 * t);
    l0 = std::fmod(l0, 360.0);
    return l0 < 0 ? l0 + 360.0 : l0;
}

double GeomMeanAnomalySun(double t) { return 357.52911 + t * (35999.05029 - 0.0001537 * t); }

double EccentricityEarthOrbit(double t) { return 0.016708634 - t * (0.000042037 + 0.0000001267 * t); }

double SunEqOfCenter(double t)
{
    const double m = Radians(GeomMeanAnomalySun(t));
    return std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) + std::sin(2 * m) * (0.019993 - 0.000101 * t) +
           std::sin(3 * m) * 0.000289;
}

double SunApparentLong(double t)
{
    const double trueLong = GeomMeanLongSun(t) + SunEqOfCenter(t);
    return trueLong - 0.00569 - 0.00478 * std::sin(Radians(125.04 - 1934.136 * t));
}

double MeanObliquityOfEcliptic(double t)
{
    return 23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - 0.001813 * t))) / 60.0) / 60.0;
}

double ObliquityCorrection(double t)
{
    return MeanObliquityOfEcliptic(t) + 0.00256 * std::cos(Radians(125.04 - 1934.136 * t));
}

double SunDeclination(double t)
{
    return Degrees(std::asin(std::sin(Radians(ObliquityCorrection(t))) * std::sin(Radians(SunApparentLong(t)))));
}

// Minutes.
double EquationOfTime(double t)
{
    const double epsilon = ObliquityCorrection(t);
    const double l0 = Radians(GeomMeanLongSun(t));
    const double e = EccentricityEarthOrbit(t);
    const double m = Radians(GeomMeanAnomalySun(t));
    double y = std::tan(Radians(epsilon) / 2.0);
    y *= y;
    const double value = y * std::sin(2 * l0) - 2 * e * std::sin(m) + 4 * e * y * std::sin(m) * std::cos(2 * l0) -
                         0.5 * y * y * std::sin(4 * l0) - 1.25 * e * e * std::sin(2 * m);
    return 4 * Degrees(value);
}

// The sunrise hour angle in radians; the cosine beyond ±1 means the sun never
// crosses the horizon that day, and on which side it stays.
SunTime::Kind HourAngleSunrise(double latitude, double declination, double& angle)
{
    const double lat = Radians(latitude);
    const double decl = Radians(declination);
    const double cosine = std::cos(Radians(90.833)) / (std::cos(lat) * std::cos(decl)) - std::tan(lat) * std::tan(decl);
    if (cosine > 1.0) return SunTime::SunStaysDown;
    if (cosine < -1.0) return SunTime::SunStaysUp;
    angle = std::acos(cosine);
    return SunTime::Happens;
}

// Minutes after 00:00 UTC of the day `jd` starts; may be negative or past a day.
// `westLongitude` is positive towards the west, as the calculation takes it.
SunTime::Kind EventUtc(double jd, double latitude, double westLongitude, SunTimes::Event event, double& minutes)
{
    const auto estimate = [&](double t, double& result) {
        double angle = 0;
        const SunTime::Kind kind = HourAngleSunrise(latitude, SunDeclination(t), angle);
        if (kind != SunTime::Happens) return kind;
        if (event == SunTimes::Sunset) angle = -angle;
        result = 720 + 4 * (westLongitude - Degrees(angle)) - EquationOfTime(t);
        return SunTime::Happens;
    };
    double first = 0;
    SunTime::Kind kind = estimate(JulianCentury(jd), first);
    if (kind != SunTime::Happens) return kind;
    // Once more with the sun's position at the estimated moment.
    return estimate(JulianCentury(jd + first / 1440.0), minutes);
}

void CheckRange(const char* name, double value, double limit)
{
    if (!std::isfinite(value) || value < -limit || value > limit)
        throw ArgumentOutOfRangeException(name, "Degrees from " + std::to_string(static_cast<int>(-limit)) + " to " +
                                                    std::to_string(static_cast<int>(limit)) + " are valid.");
}

double DegreesParameter(const ParameterMap& parameters, const char* name, double fallback)
{
    const auto found = parameters.find(name);
    if (found == parameters.end() || found->second.empty()) return fallback;
    const char* text = found->second.c_str();
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0') throw ArgumentException(name, "'" + found->second + "' is not a number of degrees.");
    return value;
}

}

std::string SunTime::Reason() const
{
    switch (kind) {
    case SunStaysUp: return "the sun stays up all day";
    case SunStaysDown: return "the sun stays down all day";
    case OnOtherDays: return "it falls just before and just after this day, not on it";
    default: return std::string();
    }
}

SunTimes::SunTimes(double latitude, double longitude) : latitude_(latitude), longitude_(longitude)
{
    CheckRange("Latitude", latitude, 90);
    CheckRange("Longitude", longitude, 180);
}

SunTimes SunTimes::FromParameters(const ParameterMap& parameters)
{
    return SunTimes(DegreesParameter(parameters, "Latitude", DefaultLatitude),
                    DegreesParameter(parameters, "Longitude", DefaultLongitude));
}

SunTime SunTimes::Compute(const DateTime& date, Event event, int offsetMinutes) const
{
    // The calculation counts from 00:00 UTC of a date; the local midnight would put
    // zones east of UTC a day off and half-hour zones half an hour off. Where the
    // zone's offset is far from the sun's (a zone of UTC+14 in the middle of the
    // Pacific), the event of the local date belongs to the UTC date before or after.
    SunTime result;
    SunTime::Kind none = SunTime::OnOtherDays;
    for (int shift : {0, -1, 1}) {
        std::tm midnight{};
        midnight.tm_year = date.Year() - 1900;
        midnight.tm_mon = date.Month() - 1;
        midnight.tm_mday = date.Day() + shift;
        const std::time_t anchor = timegm(&midnight);  // normalises the day
        std::tm utc{};
        gmtime_r(&anchor, &utc);

        double minutes = 0;
        const SunTime::Kind kind =
            EventUtc(JulianDay(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday), latitude_, -longitude_, event, minutes);
        if (kind != SunTime::Happens) {
            if (shift == 0) none = kind;
            continue;
        }
        const std::time_t moment = anchor + static_cast<std::time_t>(minutes * 60);
        std::tm local{};
        localtime_r(&moment, &local);
        if (local.tm_year + 1900 != date.Year() || local.tm_mon + 1 != date.Month() || local.tm_mday != date.Day()) {
            continue;
        }
        const std::time_t shifted = moment + static_cast<std::time_t>(offsetMinutes) * 60;
        localtime_r(&shifted, &local);
        result.kind = SunTime::Happens;
        result.time = DateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec, 0);
        return result;
    }
    result.kind = none;
    return result;
}
