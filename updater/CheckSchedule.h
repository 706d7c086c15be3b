#pragma once
// When the update check runs: once, or forever at a fixed interval.
#include <functional>
#include <iosfwd>
#include <string>

// Interval 0 runs the check once and returns 0. Otherwise it never returns: it sleeps
// the interval (unit "minutes" or "hours") before every check. The HTTP client is set
// up before the first check.
int RunChecks(int interval, const std::string& unit, std::ostream& out, const std::function<void()>& check);
