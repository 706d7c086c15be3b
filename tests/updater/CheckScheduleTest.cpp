/*
 * Runs RunChecks against a ManualClock installed for each test, so each test reads the moment of
 * every check from the clock. The tests also check the exact text the schedule prints.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/net/HttpWebRequest.h"
#include "updater/CheckSchedule.h"

namespace {
namespace pt = boost::posix_time;

// Thrown from the check callback; it is how these tests end a repeating schedule.
struct StopLoop {};

class CheckScheduleTest : public testing::Test {
protected:
    void SetUp() override { Clock::Install(clock); }
    void TearDown() override { Clock::Install(nullptr); }

    const pt::ptime start{boost::gregorian::date(2024, 3, 1), pt::hours(12)};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(start);
};

TEST_F(CheckScheduleTest, IntervalZeroChecksOnceWithTheClientReady)
{
    std::ostringstream out;
    int checks = 0;
    // Interval zero runs one check at once. The clock stays at start and nothing is printed. An
    // HTTP request can be built inside the check but throws once RunChecks has returned.
    EXPECT_EQ(0, RunChecks(0, "hours", out, [&] {
        ++checks;
        EXPECT_NO_THROW(Net::HttpWebRequest request("http://127.0.0.1/"));
    }));
    EXPECT_EQ(1, checks);
    EXPECT_EQ("", out.str());
    EXPECT_EQ(start, clock->Now());
    // Shut down after the single check.
    EXPECT_THROW(Net::HttpWebRequest request("http://127.0.0.1/"), InvalidOperationException);
}

TEST_F(CheckScheduleTest, SleepsTheIntervalBeforeEveryCheck)
{
    const std::tuple<int, const char*, pt::time_duration> cases[] = {
        {2, "minutes", pt::minutes(2)},
        {3, "hours", pt::hours(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::get<1>(c));
        clock->Set(start);
        std::ostringstream out;
        std::vector<pt::ptime> checkedAt;
        EXPECT_THROW(RunChecks(std::get<0>(c), std::get<1>(c), out,
                               [&] {
                                   checkedAt.push_back(clock->Now());
                                   if (checkedAt.size() == 3) throw StopLoop();
                               }),
                     StopLoop);
        const pt::time_duration interval = std::get<2>(c);
        // With 2 minutes, the checks fall at start plus 2, 4 and 6 minutes, because each check
        // follows its own sleep. The header line is printed once, before them.
        const std::vector<pt::ptime> expected = {start + interval, start + interval * 2, start + interval * 3};
        EXPECT_EQ(expected, checkedAt);
        const std::string sleeping = "Sleeping for " + std::to_string(std::get<0>(c)) + " " + std::get<1>(c) + "...\n";
        EXPECT_EQ("Check for update every " + std::to_string(std::get<0>(c)) + " " + std::get<1>(c) + ".\n\n" +
                      sleeping + sleeping + sleeping,
                  out.str());
    }
}
}
