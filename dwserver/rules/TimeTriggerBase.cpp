/*
 * Arms time-of-day triggers. Enable computes an occurrence for today and for tomorrow through
 * Occurrence, which adds a random shift that is drawn once and kept in draws_. Arm then puts each
 * (time, rule id) into schedule_ and asks the alarm service for an alarm. When an alarm fires,
 * OnAlarm takes every entry at that time out of schedule_ and runs its rule, so each arming fires
 * once. Disable touches only schedule_, so an alarm set earlier finds no entry when it fires.
 */
#include "dwserver/rules/TimeTriggerBase.h"

#include <vector>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/json/json.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/host/IService.h"
#include "dwserver/rules/RuleJson.h"

namespace {
const int CONSTANT_SecondsPerDay = 24 * 60 * 60;

// The trigger as the rule holds it; "error" is validation's, not the trigger's.
std::string TriggerText(const json_object_node& trigger)
{
    // Works on a copy because trigger is const here. Dropping "error" keeps the draw key the same
    // whether validation has marked the trigger or cleared it.
    json_object_node copy(trigger);
    copy.erase("error");
    return json_save(copy, false);
}
}

void TimeTriggerBase::Initialize()
{
    try {
        // GetService throws KeyNotFoundException when no "Alarm" service exists, and the cast
        // yields null for a service that is not an IAlarmService; both leave alarms_ null.
        alarms_ = std::dynamic_pointer_cast<IAlarmService>(RuleSite().GetService("Alarm"));
    } catch (const KeyNotFoundException&) {
    }
    if (!alarms_) Log::Write(Log::Warning, "WARNING: " + alarmName_ + " has no alarm service; its triggers never fire.");
}

void TimeTriggerBase::Close()
{
    schedule_.clear();
    draws_.clear();
    // Also drops every alarm this client still has with the service.
    if (alarms_) alarms_->ClearAlarms(this);
}

bool TimeTriggerBase::Enable(json_object_node& rule, json_object_node& trigger)
{
    const int ruleId = RuleJson::GetInteger(rule, "id");
    const DateTime now = DateTime::Now();
    const DateTime today = DateTime::Today();
    const DateTime tomorrow = today.AddSeconds(CONSTANT_SecondsPerDay);
    // Runs before any draw is looked up, and only once per day.
    ForgetOldDraws(today);

    bool armed = false;
    // An occurrence that is not after now is not armed, so a re-enable after the rule ran today
    // does not arm it again.
    const DateTime time = Occurrence(ruleId, trigger, today);
    if (time > now) armed = Arm(ruleId, time);
    // For example, a tomorrow nominal of 00:05 with "random" 20 can draw -480 s and give 23:57
    // today. That is at or before tomorrow, so it is armed now.
    const DateTime early = Occurrence(ruleId, trigger, tomorrow);
    // Arm comes first in the expression so that it runs even when today's occurrence already
    // armed.
    if (early > now && early <= tomorrow) armed = Arm(ruleId, early) || armed;
    return armed;
}

bool TimeTriggerBase::Disable(json_object_node& rule, json_object_node& trigger)
{
    const int ruleId = RuleJson::GetInteger(rule, "id");
    bool removed = false;
    // schedule_ is keyed by time, so the whole map is scanned; every entry of the rule goes,
    // today's and tomorrow's.
    for (auto it = schedule_.begin(); it != schedule_.end();) {
        if (it->second == ruleId) {
            it = schedule_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

bool TimeTriggerBase::Validate(json_object_node& trigger)
{
    try {
        // Computes only today's nominal time and keeps nothing; "random" is not read here.
        NominalTime(trigger, DateTime::Today());
        return true;
    } catch (const Exception&) {
    } catch (const json_exception&) {
    }
    return false;
}

std::string TimeTriggerBase::GetAlarmName(const DateTime& time)
{
    if (time.IsZero()) return alarmName_;
    std::vector<int> ids;
    const auto range = schedule_.equal_range(time);
    for (auto it = range.first; it != range.second; ++it) ids.push_back(it->second);
    // For example "<name>, rules: 3, 7", or "(none)" when no entry is left at that time.
    return alarmName_ + ", rules: " + (ids.empty() ? std::string("(none)") : Utilities::Join(ids, ", "));
}

void TimeTriggerBase::OnAlarm(const DateTime& time)
{
    // One entry at a time: running a rule may disable or arm others.
    for (;;) {
        // The lookup is repeated each round because RunRule may erase or add entries and break
        // held iterators. An entry armed at this same time during a run also runs in this loop.
        const auto found = schedule_.lower_bound(time);
        if (found == schedule_.end() || found->first != time) break;
        const int ruleId = found->second;
        // Erased before running, so the rule's own re-enable can arm it anew instead of finding it
        // still armed.
        schedule_.erase(found);
        RuleSite().RunRule(ruleId);
    }
}

DateTime TimeTriggerBase::Occurrence(int ruleId, json_object_node& trigger, const DateTime& day)
{
    const DateTime nominal = NominalTime(trigger, day);
    const int window = RuleJson::GetInteger(trigger, "random", 0);
    if (window <= 0 || nominal.IsZero()) return nominal;

    // An edited trigger or a new nominal time draws afresh; repeated enables of the same one get
    // the same time.
    const DrawKey key(ruleId, TriggerText(trigger), nominal);
    const auto drawn = draws_.find(key);
    if (drawn != draws_.end()) return drawn->second;
    // "random": N spreads the time over N minutes, half before and half after.
    const int shift = Utilities::Random(-30 * window, 30 * window);
    const DateTime time = shift ? nominal.AddSeconds(shift) : nominal;
    draws_.emplace(key, time);
    return time;
}

bool TimeTriggerBase::Arm(int ruleId, const DateTime& time)
{
    const auto range = schedule_.equal_range(time);
    // A rule already at this time counts as armed without a second alarm, so repeated enables
    // never double a firing.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == ruleId) return true;
    const auto entry = schedule_.emplace(time, ruleId);
    if (alarms_ && !alarms_->SetAlarm(this, time)) {
        // A refused alarm takes its entry back out, so every entry left in schedule_ has an alarm
        // or there is no alarm service.
        schedule_.erase(entry);
        return false;
    }
    return true;
}

void TimeTriggerBase::ForgetOldDraws(const DateTime& today)
{
    if (today == drawsCheckedOn_) return;
    drawsCheckedOn_ = today;
    // Yesterday's draws may still be armed for the hours after midnight; older ones are done.
    const DateTime oldest = today.AddSeconds(-CONSTANT_SecondsPerDay);
    for (auto it = draws_.begin(); it != draws_.end();) {
        if (std::get<2>(it->first) < oldest)
            it = draws_.erase(it);
        else
            ++it;
    }
}
