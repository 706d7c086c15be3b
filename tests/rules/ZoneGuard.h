#pragma once
#include <cstdlib>
#include <ctime>
#include <string>

// Sets the process's time zone for one test and puts the previous one back.
class ZoneGuard {
public:
    ZoneGuard()
    {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        if (had_) previous_ = tz;
    }
    ~ZoneGuard()
    {
        if (had_) setenv("TZ", previous_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    static void Set(const std::string& zone)
    {
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }

private:
    bool had_ = false;
    std::string previous_;
};
