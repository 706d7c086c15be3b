/*
 * Prints a timestamp, then builds a Store and runs its update. Every exception is caught, so a
 * failed check prints an error and returns normally.
 */
#include "updater/UpdateCheck.h"

#include <ctime>
#include <exception>
#include <ostream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/ErrorText.h"
#include "common/Clock.h"
#include "common/Exception.h"
#include "updater/Store.h"

namespace {
std::string UtcNow()
{
    // Clock::Now is treated as local time. mktime with tm_isdst set to -1 lets the C library
    // decide daylight saving and converts it to a time_t, which from_time_t reads as UTC.
    const boost::posix_time::ptime local = Clock::Now();
    std::tm parts = boost::posix_time::to_tm(local);
    parts.tm_isdst = -1;
    return boost::posix_time::to_simple_string(boost::posix_time::from_time_t(std::mktime(&parts)));
}
}

void CheckForUpdate(const UpdaterSettings& settings, std::ostream& out, std::ostream& err)
{
    out << "Checking for update at " << UtcNow() << "..." << std::endl << std::endl;
    try {
        Store store(settings, out, err);
        store.Update();
    } catch (...) {
        // File system failures too must not end an updater that runs at an interval.
        err << "ERROR: " << CurrentErrorText() << std::endl;
    }
}
