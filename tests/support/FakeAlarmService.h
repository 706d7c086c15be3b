#pragma once
// An alarm service for tests of its clients: it keeps the alarms in a table and wakes
// nobody on its own; the test delivers what is due.
#include <map>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "dwserver/host/IAlarmService.h"
#include "dwserver/host/IService.h"

namespace rulestest {

class FakeAlarmService : public IService, public IAlarmService {
public:
    void Close() override {}
    const char* DependsOn() override { return nullptr; }
    void Initialize(ParameterMap&) override {}
    const char* Key() override { return "Alarm"; }
    void Loaded(ParameterMap&) override {}

    void ClearAlarms(IAlarmClient* client) override
    {
        for (auto it = alarms.begin(); it != alarms.end();) it = it->second == client ? alarms.erase(it) : std::next(it);
        ++clears;
    }
    std::string GetAlarmStatus() override { return std::string(); }
    // As the real service: a time that has passed is refused, and a client's alarm at
    // a time it already has is kept once.
    bool SetAlarm(IAlarmClient* client, const DateTime& time) override
    {
        if (time < DateTime::Now()) return false;
        const auto same = alarms.equal_range(time);
        for (auto it = same.first; it != same.second; ++it)
            if (it->second == client) return true;
        alarms.emplace(time, client);
        return true;
    }

    // Wakes, in time order, every client whose alarm is due by now.
    void FireDue() { DeliverUntil(DateTime::Now(), nullptr); }

    // Moves the clock to each due alarm in turn, calls its client a few milliseconds
    // late, as the service loop would, and ends at target.
    void AdvanceTo(const boost::posix_time::ptime& target, ManualClock& clock)
    {
        DeliverUntil(DateTime(target), &clock);
        clock.Set(target);
    }

    // The times set for the client.
    std::vector<DateTime> Times(IAlarmClient* client) const
    {
        std::vector<DateTime> times;
        for (const auto& alarm : alarms)
            if (alarm.second == client) times.push_back(alarm.first);
        return times;
    }

    std::multimap<DateTime, IAlarmClient*> alarms;  // by time; equal times in the order set
    int clears = 0;

private:
    void DeliverUntil(const DateTime& until, ManualClock* clock)
    {
        while (!alarms.empty() && !(until < alarms.begin()->first)) {
            const auto due = *alarms.begin();
            alarms.erase(alarms.begin());
            if (clock) {
                const DateTime& time = due.first;
                clock->Set(boost::posix_time::ptime(
                    boost::gregorian::date(time.Year(), time.Month(), time.Day()),
                    boost::posix_time::time_duration(time.Hour(), time.Minute(), time.Second()) +
                        boost::posix_time::milliseconds(time.Millisecond() + 3)));
            }
            due.second->OnAlarm(due.first);
        }
    }
};

}
