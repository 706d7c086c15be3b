/*
 * Keeps each alarm twice. byTime_ maps a (time, client, sequence) key to the alarm's name, and
 * byClient_ maps each client to the same keys. The earliest alarm is the front of byTime_, and a
 * client's alarms are one equal_range of byClient_. Add, Remove and TakeDue update both maps
 * together.
 */
#include "dwserver/rules/AlarmTable.h"

#include <algorithm>
#include <functional>

bool AlarmTable::TimeKey::operator<(const TimeKey& other) const
{
    if (time != other.time) return time < other.time;
    // Pointers of unrelated objects are ordered by std::less only.
    if (client != other.client) return std::less<IAlarmClient*>()(client, other.client);
    return sequence < other.sequence;
}

bool AlarmTable::Add(IAlarmClient* client, const DateTime& time, const std::string& name)
{
    const auto range = byClient_.equal_range(client);
    for (auto it = range.first; it != range.second; ++it) {
        // Only an exact time match counts: 8:00:00 and 8:00:01 are two alarms.
        if (it->second.time == time) {
            byTime_[it->second] = name;
            return false;
        }
    }
    // sequence_ grows with every stored alarm, so each key gets a unique tail that also records
    // setting order.
    const TimeKey key{time, client, ++sequence_};
    byTime_.emplace(key, name);
    byClient_.emplace_hint(range.second, client, key);  // after the client's earlier alarms
    return true;
}

size_t AlarmTable::Remove(IAlarmClient* client)
{
    const auto range = byClient_.equal_range(client);
    size_t count = 0;
    for (auto it = range.first; it != range.second; ++it, ++count) byTime_.erase(it->second);
    byClient_.erase(range.first, range.second);
    return count;
}

bool AlarmTable::Next(Alarm& next) const
{
    if (byTime_.empty()) return false;
    const auto& first = *byTime_.begin();
    next = Alarm{first.first.client, first.first.time, first.second};
    return true;
}

std::vector<Alarm> AlarmTable::TakeDue(const DateTime& now)
{
    std::vector<std::pair<TimeKey, std::string>> due;
    // Keys ascend by time, so the loop stops at the first alarm later than now.
    while (!byTime_.empty() && byTime_.begin()->first.time <= now) {
        due.emplace_back(byTime_.begin()->first, std::move(byTime_.begin()->second));
        byTime_.erase(byTime_.begin());
        const TimeKey& key = due.back().first;
        const auto range = byClient_.equal_range(key.client);
        for (auto it = range.first; it != range.second; ++it) {
            // A sequence number belongs to exactly one key, so it picks out the single byClient_
            // entry to drop.
            if (it->second.sequence == key.sequence) {
                byClient_.erase(it);
                break;
            }
        }
    }
    // Example: due A at 8:01 (sequence 5), B at 8:00 (3) and A at 8:00 (4) come out as A 4, A 5, B
    // 3 when A sorts before B. They are grouped by client in setting order, not by time.
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        if (a.first.client != b.first.client) return std::less<IAlarmClient*>()(a.first.client, b.first.client);
        return a.first.sequence < b.first.sequence;
    });
    std::vector<Alarm> alarms;
    alarms.reserve(due.size());
    for (auto& entry : due) alarms.push_back(Alarm{entry.first.client, entry.first.time, std::move(entry.second)});
    return alarms;
}

std::vector<Alarm> AlarmTable::Entries() const
{
    std::vector<Alarm> alarms;
    alarms.reserve(byClient_.size());
    // at() finds the key because both maps hold the same keys.
    for (const auto& entry : byClient_) alarms.push_back(Alarm{entry.first, entry.second.time, byTime_.at(entry.second)});
    return alarms;
}
