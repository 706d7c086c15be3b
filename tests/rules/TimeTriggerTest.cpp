// "datetime" triggers over the fake alarm service: when they arm, that each
// occurrence fires once, and the midnight refresh that arms the next day.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "dwserver/rules/SunTimes.h"
#include "tests/rules/RulesHub.h"
#include "tests/rules/ZoneGuard.h"

namespace {
using namespace rulestest;

// A rule that notes "id:name:Default" when it runs, with the given trigger.
std::string RuleWith(int id, const std::string& trigger)
{
    return "{\"id\":" + std::to_string(id) + ",\"triggers\":" + trigger +
           ",\"actions\":{\"type\":\"record\",\"name\":\"r" + std::to_string(id) + "\"}}";
}

int Runs(const Journal& journal, int id)
{
    const std::string entry = std::to_string(id) + ":r" + std::to_string(id) + ":Default";
    return static_cast<int>(std::count(journal.begin(), journal.end(), entry));
}

struct ArmCase {
    const char* trigger;
    ptime enabledAt;
    int runsFirst;   // until just after the coming midnight
    int runsSecond;  // the next day, until just after its midnight
};

TEST(DateTimeTriggerTest, FiresOnceAtItsTimeOnTheDaysItNames)
{
    const ArmCase cases[] = {
        {R"({"type":"datetime","time":"18:30"})", At(17), 1, 1},
        {R"({"type":"datetime","time":"18:30"})", At(19), 0, 1},  // not ready; the refresh arms tomorrow
        {R"({"type":"datetime","time":"03/20/2024 18:30"})", At(17), 1, 1},  // only the time of day counts
        {R"({"type":"datetime","time":"18:30","day":16})", At(17), 0, 1},
        {R"({"type":"datetime","time":"18:30","year":2024,"month":3,"day":15})", At(17), 1, 0},
        {R"({"type":"datetime","time":"18:30","year":2023,"month":3,"day":15})", At(17), 0, 0},  // past: never
        {R"({"type":"datetime","time":"00:00:00"})", At(17), 1, 1},  // at the moment the refresh runs
        {R"({"type":"datetime","time":"00:00:00","day":16})", At(17), 1, 0},
        {R"({"type":"datetime","time":"23:59:59"})", At(17), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.trigger) + " at " + boost::posix_time::to_simple_string(c.enabledAt));
        RulesHub hub("<Settings />", c.enabledAt);
        ASSERT_EQ("[1]\n", hub.Reset("[" + RuleWith(1, c.trigger) + "]"));
        hub.AdvanceTo(At(0, 0, 1, 16));
        EXPECT_EQ(c.runsFirst, Runs(hub.journal, 1));
        hub.AdvanceTo(At(0, 0, 1, 17));
        EXPECT_EQ(c.runsFirst + c.runsSecond, Runs(hub.journal, 1));
    }
}

TEST(DateTimeTriggerTest, ImpossibleDatesMakeTheRuleInvalid)
{
    RulesHub hub;
    hub.Reset("[" + RuleWith(1, R"({"type":"datetime","month":13})") + "," +
              RuleWith(2, R"({"type":"datetime","time":"half past six"})") + "," +
              RuleWith(3, R"({"type":"datetime","time":18})") + "]");
    for (int id : {1, 2, 3}) {
        SCOPED_TRACE(id);
        json_object_node& rule = hub.Rule(id);
        EXPECT_EQ(2, rule.get_number("error"));
        EXPECT_FALSE(rule.get_bool("active"));
        // The trigger itself carries no code: its type is known.
        EXPECT_FALSE(rule.get_array("triggers").get_object(0).is_defined("error"));
    }
}

TEST(DateTimeTriggerTest, ADateDaysAheadIsArmedOnceHoweverManyMidnightsPass)
{
    RulesHub hub;
    hub.Reset("[" + RuleWith(1, R"({"type":"datetime","time":"12:00","year":2024,"month":3,"day":20})") + "]");
    for (int day = 16; day <= 19; ++day) {
        hub.AdvanceTo(At(1, 0, 0, day));
        hub.Get("rules/run?id=1");  // a forced run re-enables the triggers too
    }
    const DateTime due(2024, 3, 20, 12, 0, 0, 0);
    EXPECT_EQ("DateTimeTrigger, rules: 1", hub.DateTimeClient().GetAlarmName(due));
    const std::vector<DateTime> times = hub.Alarms().Times(&hub.DateTimeClient());
    EXPECT_EQ(std::vector<DateTime>{due}, times);
    const int forced = Runs(hub.journal, 1);
    hub.AdvanceTo(At(23, 0, 0, 21));
    EXPECT_EQ(forced + 1, Runs(hub.journal, 1));
}

TEST(DateTimeTriggerTest, ARandomShiftIsDrawnOncePerDay)
{
    RulesHub hub("<Settings />", At(8));
    hub.Reset("[" + RuleWith(1, R"({"type":"datetime","time":"12:00","random":60})") + "]");
    // Forced runs and bypasses re-enable the trigger many times before it comes.
    for (int minute = 0; minute < 60; minute += 7) {
        hub.AdvanceTo(At(9, minute));
        hub.Get("rules/run?id=1");
    }
    const std::vector<DateTime> times = hub.Alarms().Times(&hub.DateTimeClient());
    ASSERT_EQ(1u, times.size());
    EXPECT_GE(times[0], DateTime(2024, 3, 15, 11, 30, 0, 0));
    EXPECT_LE(times[0], DateTime(2024, 3, 15, 12, 30, 0, 0));

    const int forced = Runs(hub.journal, 1);
    hub.AdvanceTo(At(23, 59, 59));
    // It ran once; the run's own re-enabling drew no second, later time.
    EXPECT_EQ(forced + 1, Runs(hub.journal, 1));
    hub.AdvanceTo(At(23, 59, 59, 16));
    EXPECT_EQ(forced + 2, Runs(hub.journal, 1));
}

TEST(DateTimeTriggerTest, RulesAtTheSameSecondShareOneAlarmAndRunInArmingOrder)
{
    RulesHub hub;
    hub.Reset("[" + RuleWith(2, R"({"type":"datetime","time":"18:30"})") + "," +
              RuleWith(1, R"({"type":"datetime","time":"18:30"})") + "]");
    const DateTime due(2024, 3, 15, 18, 30, 0, 0);
    EXPECT_EQ(std::vector<DateTime>{due}, hub.Alarms().Times(&hub.DateTimeClient()));
    EXPECT_EQ("DateTimeTrigger, rules: 2, 1", hub.DateTimeClient().GetAlarmName(due));
    EXPECT_EQ("DateTimeTrigger", hub.DateTimeClient().GetAlarmName(DateTime()));
    EXPECT_EQ("DateTimeTrigger, rules: (none)", hub.DateTimeClient().GetAlarmName(due.AddSeconds(1)));

    hub.journal.clear();
    hub.AdvanceTo(At(18, 31));
    const Journal expected = {"2:r2:Default", "1:r1:Default"};
    EXPECT_EQ(expected, hub.journal);
}

TEST(DateTimeTriggerTest, AnAlarmWhoseEntriesWereDisabledRunsNothing)
{
    RulesHub hub;
    hub.Reset("[" + RuleWith(1, R"({"type":"datetime","time":"18:30"})") + "]");
    const DateTime due(2024, 3, 15, 18, 30, 0, 0);
    // Replaced by a rule without time trigger: the alarm stays, its entry goes.
    hub.Post("rules/replace", RuleWith(1, R"({"type":"manual"})"));
    hub.DateTimeClient().OnAlarm(due);
    EXPECT_EQ(0, Runs(hub.journal, 1));
}

}

namespace {
struct DaylightCase {
    const char* trigger;
    SunTimes::Event event;
    int offsetMinutes;
};

// Arms at the place's sun time of the day, shifted by "offset"; any letter case.
TEST(DaylightTriggerTest, ArmsAtTheSunTimeOfThePlace)
{
    ZoneGuard zone;
    ZoneGuard::Set("America/Los_Angeles");
    const DaylightCase cases[] = {
        {R"({"type":"daylight"})", SunTimes::Sunrise, 0},
        {R"({"type":"daylight","time":"Sunrise","offset":-30})", SunTimes::Sunrise, -30},
        {R"({"type":"daylight","time":"SUNSET"})", SunTimes::Sunset, 0},
        {R"({"type":"daylight","time":"sunset","offset":45.9})", SunTimes::Sunset, 45},
    };
    const SunTimes place(SunTimes::DefaultLatitude, SunTimes::DefaultLongitude);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        RulesHub hub("<Settings />", At(1));
        ASSERT_EQ("[1]\n", hub.Reset("[" + RuleWith(1, c.trigger) + "]"));
        const SunTime expected = place.Compute(DateTime::Today(), c.event, c.offsetMinutes);
        ASSERT_TRUE(expected);
        const std::vector<DateTime> armed = hub.Alarms().Times(&hub.DaylightClient());
        ASSERT_EQ(1u, armed.size());
        EXPECT_EQ(expected.time, armed[0]);
        hub.AdvanceTo(At(23, 59, 59));
        EXPECT_EQ(1, Runs(hub.journal, 1));
    }
}

TEST(DaylightTriggerTest, OtherWordsMakeTheRuleInvalid)
{
    RulesHub hub;
    hub.Reset("[" + RuleWith(1, R"({"type":"daylight","time":"noon"})") + "]");
    EXPECT_EQ(2, hub.Rule(1).get_number("error"));
}

// Far north in midsummer the sun does not set: the rule stays valid, nothing is
// armed that day, and the log says why.
TEST(DaylightTriggerTest, ADayWithoutSunsetArmsNothingAndSaysWhy)
{
    ZoneGuard zone;
    ZoneGuard::Set("Europe/Oslo");
    RulesHub hub("<Settings />", ptime(boost::gregorian::date(2024, 6, 21), boost::posix_time::hours(1)),
                 {{"Latitude", "78.22"}, {"Longitude", "15.65"}});
    ASSERT_EQ("[1]\n", hub.Reset("[" + RuleWith(1, R"({"type":"daylight","time":"sunset"})") + "]"));
    EXPECT_FALSE(hub.Rule(1).is_defined("error"));
    EXPECT_TRUE(hub.Alarms().Times(&hub.DaylightClient()).empty());
    EXPECT_NE(std::string::npos, hub.Log().find("DaylightTrigger: no sunset on 06/21/2024: "));
}
}
