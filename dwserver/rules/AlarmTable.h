#pragma once
// The pending alarms of the alarm service. Not locked: the service guards it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "dwserver/host/IAlarmService.h"

struct Alarm {
    IAlarmClient* client = nullptr;  // not owned
    DateTime time;
    // The client's name for this alarm when it was set; for the worker's log lines,
    // which must not call into clients.
    std::string name;
};

class AlarmTable {
public:
    // False when the client already has an alarm at exactly that time; only its
    // name is brought up to date then.
    bool Add(IAlarmClient* client, const DateTime& time, const std::string& name);
    // Every alarm of the client; returns how many there were.
    size_t Remove(IAlarmClient* client);
    // The earliest alarm, the first in table order among equal times; false when empty.
    bool Next(Alarm& next) const;
    // Takes out every alarm at or before `now`, in table order.
    std::vector<Alarm> TakeDue(const DateTime& now);
    // Table order: by client, each client's alarms in the order they were set.
    std::vector<Alarm> Entries() const;
    bool Empty() const { return byTime_.empty(); }
    size_t Size() const { return byTime_.size(); }

private:
    // Orders the time index by time, then in table order.
    struct TimeKey {
        DateTime time;
        IAlarmClient* client;
        uint64_t sequence;  // order of setting
        bool operator<(const TimeKey& other) const;
    };

    std::map<TimeKey, std::string> byTime_;               // the alarms and their names
    std::multimap<IAlarmClient*, TimeKey> byClient_;      // the same alarms, in table order
    uint64_t sequence_ = 0;
};
