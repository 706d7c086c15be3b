#pragma once
// Timed wake-ups for the rules engine and the services that act at a set time.
#include <string>

#include "common/DateTime.h"

// Implemented by whoever wants to be woken. OnAlarm runs on the service loop.
class IAlarmClient {
public:
    virtual ~IAlarmClient() = default;
    // Names the client (and, for a non-zero time, what it will do then) in log lines.
    virtual std::string GetAlarmName(const DateTime& time) = 0;
    // The alarm set for `time` has come.
    virtual void OnAlarm(const DateTime& time) = 0;
};

// The service "Alarm". Safe to call from any thread, and from inside OnAlarm.
class IAlarmService {
public:
    virtual ~IAlarmService() = default;
    // Drops every alarm of the client, and any of its alarms that came but has not run yet.
    virtual void ClearAlarms(IAlarmClient* client) = 0;
    virtual std::string GetAlarmStatus() = 0;
    // False when the time has passed; nothing is stored then.
    virtual bool SetAlarm(IAlarmClient* client, const DateTime& time) = 0;
};
