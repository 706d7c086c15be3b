/*
 * Gives tests a fixture whose SetUp installs its own ManualClock as the process clock, keeping the
 * clock it replaced, and whose TearDown installs that one again; tests move time through clock_.
 */
#pragma once
// Fixes the process clock at Friday 15 March 2024, 10:20:30.123456 for one test.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/Clock.h"

class FixedClockTest : public testing::Test {
protected:
    void SetUp() override { previous_ = Clock::Install(clock_); }
    void TearDown() override { Clock::Install(previous_); }

    static boost::posix_time::ptime Start()
    {
        return boost::posix_time::ptime(boost::gregorian::date(2024, 3, 15),
                                        boost::posix_time::time_duration(10, 20, 30) + boost::posix_time::microseconds(123456));
    }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(Start());

private:
    std::shared_ptr<IClock> previous_;
};
