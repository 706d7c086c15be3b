/*
 * Sets up the HTTP client and then takes one of two paths. With interval 0 it runs the check once
 * and shuts the client down. Otherwise it prints the schedule and loops forever, sleeping the
 * interval one unit at a time before each check.
 */
#include "updater/CheckSchedule.h"

#include <ostream>

#include <boost/format.hpp>

#include "common/Clock.h"
#include "common/net/HttpWebRequest.h"

int RunChecks(int interval, const std::string& unit, std::ostream& out, const std::function<void()>& check)
{
    Net::HttpWebRequest::Initialize();
    if (interval == 0) {
        check();
        Net::HttpWebRequest::Shutdown();
        return 0;
    }

    out << boost::format("Check for update every %d %s.") % interval % unit << std::endl << std::endl;
    // One unit at a time: a long interval in milliseconds overflows a 32-bit long.
    const long unitMilliseconds = unit == "minutes" ? 60L * 1000 : 60L * 60 * 1000;
    for (;;) {
        out << boost::format("Sleeping for %d %s...") % interval % unit << std::endl;
        // Any unit other than "minutes" sleeps in hours. For "24 hours" this is 24 sleeps of
        // 3,600,000 ms rather than a single sleep of 86,400,000 ms.
        for (int i = 0; i < interval; ++i) Clock::Sleep(unitMilliseconds);
        check();
    }
}
