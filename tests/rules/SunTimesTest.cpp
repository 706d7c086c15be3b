/*
 * Checks SunTimes against a reference table, its reasons for polar day and night, an offset that
 * crosses a clock change, how the place is read from parameters, and that each result falls on the
 * day asked for. ZoneGuard restores TZ when each test ends, and ZoneGuard::Set switches the
 * process zone before a SunTimes is built and asked. So each result is read as wall-clock time in
 * the zone the case names. Times are compared within two minutes, or for equality where two calls
 * must agree exactly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "common/Exception.h"
#include "dwserver/host/ServiceHost.h"
#include "dwserver/rules/SunTimes.h"
#include "tests/rules/ZoneGuard.h"

namespace {
namespace pt = boost::posix_time;

// A zone is taken as installed when its tzdata file exists; the reference test asserts this so
// that a missing zone is reported as such.
bool ZoneInstalled(const std::string& zone)
{
    struct stat info;
    return stat(("/usr/share/zoneinfo/" + zone).c_str(), &info) == 0;
}

// "2025-06-21" or "2025-06-21 04:27:06".
DateTime ReadTime(const std::string& text)
{
    // Fields that sscanf does not reach stay 0, so "2025-06-21" gives midnight of that day.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    return DateTime(year, month, day, hour, minute, second, 0);
}

// One row of the reference table; sunrise and sunset hold a time as text, or "none" when the sun
// does not rise or set that day.
struct ReferenceDay {
    std::string place, zone, date, sunrise, sunset;
    double latitude = 0, longitude = 0;
};

// Written by tests/rules/reference/make_sun_fixture.js from an independent calculation.
std::vector<ReferenceDay> ReferenceDays()
{
    // Rows have seven tab-separated columns: place, zone, latitude, longitude, date, sunrise and
    // sunset. std::stod throws on a coordinate column that is empty or holds no number.
    std::ifstream in(std::string(HUB_SOURCE_DIR) + "/tests/rules/reference/sun_times.tsv");
    std::vector<ReferenceDay> days;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ReferenceDay day;
        std::string latitude, longitude;
        std::getline(fields, day.place, '\t');
        std::getline(fields, day.zone, '\t');
        std::getline(fields, latitude, '\t');
        std::getline(fields, longitude, '\t');
        std::getline(fields, day.date, '\t');
        std::getline(fields, day.sunrise, '\t');
        std::getline(fields, day.sunset, '\t');
        day.latitude = std::stod(latitude);
        day.longitude = std::stod(longitude);
        days.push_back(day);
    }
    return days;
}

void ExpectNear(const std::string& expected, const SunTime& actual)
{
    // "none" expects no sun time; the message prints whatever time came back instead.
    if (expected == "none") {
        EXPECT_FALSE(actual) << actual.time.ToString("%Y-%m-%d %H:%M:%S");
        return;
    }
    ASSERT_TRUE(actual) << actual.Reason();
    // The gap must be at most 120 seconds either way; for example, 04:28:30 against an expected
    // 04:27:06 is 84 seconds and passes.
    const long seconds = static_cast<pt::time_duration>(actual.time - ReadTime(expected)).total_seconds();
    EXPECT_LE(std::labs(seconds), 120) << "expected " << expected << ", got " << actual.time.ToString("%Y-%m-%d %H:%M:%S");
}

TEST(SunTimesTest, SunriseAndSunsetAgreeWithTheReferenceWithinTwoMinutes)
{
    ZoneGuard guard;
    const auto days = ReferenceDays();
    // At least 15 rows are required, so an empty or missing file cannot pass by checking nothing.
    ASSERT_GE(days.size(), 15u);
    for (const ReferenceDay& day : days) {
        SCOPED_TRACE(day.place + " " + day.date + " (" + day.zone + ")");
        ASSERT_TRUE(ZoneInstalled(day.zone)) << "time zone data missing";
        ZoneGuard::Set(day.zone);
        const SunTimes sun(day.latitude, day.longitude);
        const DateTime date = ReadTime(day.date);
        ExpectNear(day.sunrise, sun.Compute(date, SunTimes::Sunrise));
        ExpectNear(day.sunset, sun.Compute(date, SunTimes::Sunset));
        // Only the date counts, not the time of day given with it.
        EXPECT_EQ(sun.Compute(date, SunTimes::Sunset).time, sun.Compute(date.AddSeconds(86399), SunTimes::Sunset).time);
    }
}

TEST(SunTimesTest, PolarDayAndNightSayWhyThereIsNoSunTime)
{
    ZoneGuard guard;
    ZoneGuard::Set("Europe/Oslo");
    // At Tromso's latitude of 69.6 degrees there is no sunrise or sunset at either solstice. kind
    // tells which of the two cases it is, Reason gives the text, and the time is left zero.
    const SunTimes tromso(69.6492, 18.9553);
    const struct {
        DateTime date;
        SunTime::Kind kind;
        const char* reason;
    } cases[] = {
        {DateTime(2025, 6, 21, 0, 0, 0, 0), SunTime::SunStaysUp, "the sun stays up all day"},
        {DateTime(2025, 12, 21, 0, 0, 0, 0), SunTime::SunStaysDown, "the sun stays down all day"},
    };
    for (const auto& c : cases) {
        for (auto event : {SunTimes::Sunrise, SunTimes::Sunset}) {
            const SunTime time = tromso.Compute(c.date, event);
            EXPECT_FALSE(time);
            EXPECT_EQ(c.kind, time.kind);
            EXPECT_EQ(c.reason, time.Reason());
            EXPECT_TRUE(time.time.IsZero());
        }
    }
    // At the equinox the sun rises, and Reason is empty when there is a time.
    const SunTime spring = tromso.Compute(DateTime(2025, 3, 20, 0, 0, 0, 0), SunTimes::Sunrise);
    EXPECT_TRUE(spring);
    EXPECT_EQ("", spring.Reason());
}

// The offset moves the moment, so it stays exact when the clocks change in between.
TEST(SunTimesTest, OffsetShiftsTheMomentAcrossClockChanges)
{
    ZoneGuard guard;
    ZoneGuard::Set("Europe/Berlin");
    const SunTimes berlin(52.52, 13.405);
    const DateTime changeDay(2025, 3, 30, 0, 0, 0, 0);  // 02:00 CET becomes 03:00 CEST
    const DateTime sunrise = berlin.Compute(changeDay, SunTimes::Sunrise).time;
    const struct {
        int offset;
        int wallClockShift;  // minutes on the clock face
    } cases[] = {{0, 0}, {-30, -30}, {45, 45}, {-300, -360}, {-24 * 60 + 300, -24 * 60 + 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const SunTime shifted = berlin.Compute(changeDay, SunTimes::Sunrise, c.offset);
        ASSERT_TRUE(shifted);
        // Sunrise is computed once without an offset, and every shifted result is compared with it
        // moved by the clock-face minutes.
        EXPECT_EQ(sunrise.AddSeconds(c.wallClockShift * 60), shifted.time);
    }
}

TEST(SunTimesTest, PlaceComesFromTheHostParameters)
{
    // dwserver's defaults are the ones the class names.
    ServiceHost host({});
    // A host built with no parameters must yield the class defaults.
    const SunTimes fromHost = SunTimes::FromParameters(host.Parameters());
    EXPECT_DOUBLE_EQ(SunTimes::DefaultLatitude, fromHost.Latitude());
    EXPECT_DOUBLE_EQ(SunTimes::DefaultLongitude, fromHost.Longitude());

    // Parameter names match in any letter case, and an empty value falls back to the default; the
    // bounds of 90 and -180 are accepted as they stand.
    const struct {
        ParameterMap parameters;
        double latitude, longitude;
    } valid[] = {
        {{}, SunTimes::DefaultLatitude, SunTimes::DefaultLongitude},
        {{{"Latitude", ""}, {"longitude", ""}}, SunTimes::DefaultLatitude, SunTimes::DefaultLongitude},
        {{{"latitude", "-34.9285"}, {"LONGITUDE", "138.6007"}}, -34.9285, 138.6007},
        {{{"Latitude", "90"}, {"Longitude", "-180"}}, 90, -180},
    };
    for (const auto& c : valid) {
        const SunTimes sun = SunTimes::FromParameters(c.parameters);
        EXPECT_DOUBLE_EQ(c.latitude, sun.Latitude());
        EXPECT_DOUBLE_EQ(c.longitude, sun.Longitude());
    }

    const struct {
        ParameterMap parameters;
        const char* message;
    } invalid[] = {
        {{{"Latitude", "90.5"}}, "Argument 'Latitude' was out of the range"},
        {{{"Longitude", "-181"}}, "Argument 'Longitude' was out of the range"},
        {{{"Latitude", "north"}}, "'north' is not a number of degrees."},
        {{{"Longitude", "12.5E"}}, "'12.5E' is not a number of degrees."},
        {{{"Latitude", "nan"}}, "Argument 'Latitude' was out of the range"},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.message);
        try {
            SunTimes::FromParameters(c.parameters);
            // This line is reached only when FromParameters did not throw.
            ADD_FAILURE() << "no exception";
        } catch (const ArgumentException& e) {
            EXPECT_NE(std::string::npos, e.Message().find(c.message)) << e.Message();
        }
    }
}
}

namespace {
// Every day of a year, far north: each sun time lies on the day asked for, or there
// is none and a reason. Tromso has polar day and night, and sunsets after midnight.
TEST(SunTimesTest, EverySunTimeFallsOnTheDayAskedFor)
{
    ZoneGuard guard;
    const struct {
        const char* zone;
        double latitude, longitude;
    } places[] = {{"Europe/Oslo", 69.6492, 18.9553}, {"Pacific/Kiritimati", 1.8721, -157.4278}, {"Asia/Kolkata", 22.5726, 88.3639}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.zone);
        ZoneGuard::Set(place.zone);
        const SunTimes sun(place.latitude, place.longitude);
        int happened = 0, none = 0;
        // The loop steps 86400 seconds per day and stops when the year turns, so it covers the 365
        // days of 2025.
        for (DateTime day(2025, 1, 1, 0, 0, 0, 0); day.Year() == 2025; day = day.AddSeconds(86400)) {
            for (auto event : {SunTimes::Sunrise, SunTimes::Sunset}) {
                const SunTime time = sun.Compute(day, event);
                if (!time) {
                    EXPECT_NE("", time.Reason());
                    ++none;
                    continue;
                }
                ++happened;
                EXPECT_EQ(day.ToString("%Y-%m-%d"), time.time.ToString("%Y-%m-%d"));
            }
        }
        EXPECT_GT(happened, 0);
        // Only the polar place may have days without a sun time; below 60 degrees every sunrise
        // and sunset must exist.
        if (place.latitude < 60) {
            EXPECT_EQ(0, none);
        }
    }
}
}
