#include "dwserver/rules/DeferrableActionBase.h"

#include <vector>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/json/json.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/host/IService.h"
#include "dwserver/rules/RuleJson.h"

namespace {
const char* const alarmName = "DeferrableActionBase";

int RuleId(const json_object_node& rule) { return RuleJson::GetInteger(rule, "id"); }
}

DeferrableActionBase::~DeferrableActionBase()
{
    // An alarm left behind would call a client that no longer exists.
    if (alarms_) alarms_->ClearAlarms(this);
}

void DeferrableActionBase::Initialize()
{
    alarms_ = std::dynamic_pointer_cast<IAlarmService>(RuleSite().GetService("Alarm"));
    if (!alarms_) Log::Write(Log::Error, "ERROR: No alarm service: delays and durations of rule actions cannot run.");
}

void DeferrableActionBase::Close()
{
    deferred_.clear();
    if (alarms_) alarms_->ClearAlarms(this);
    alarms_.reset();
}

int DeferrableActionBase::IntegerMember(const json_object_node& object, const char* name)
{
    return object.is_defined(name) ? RuleJson::GetInteger(object, name) : 0;
}

bool DeferrableActionBase::Validate(json_object_node& action)
{
    for (const char* name : {"delay", "duration"}) {
        if (action.is_defined(name) && !action.is_number(name)) {
            action.set_number("error", 5);
            return false;
        }
    }
    return true;
}

void DeferrableActionBase::Run(json_object_node& rule, json_object_node& action, ActionContext context)
{
    const int delay = IntegerMember(action, "delay");
    const int duration = IntegerMember(action, "duration");
    // Read before a stage runs: while it waits for the line the rule may be replaced.
    const int ruleId = RuleId(rule);
    const int index = ActionIndex(rule, action);

    switch (context) {
    case Default:
        if (delay > 0) {
            Schedule(rule, action, Delay, delay);
            return;
        }
        if (duration > 0) {
            OnDurationStart(rule, action);
            Schedule(rule, action, Duration, duration);
            return;
        }
        OnImmediate(rule, action);
        break;
    case Delay:
        if (duration > 0) {
            OnDurationStart(rule, action);
            Schedule(rule, action, Duration, duration);
            return;
        }
        OnDelay(rule, action);
        break;
    case Duration:
        OnDurationEnd(rule, action);
        break;
    default:
        OnImmediate(rule, action);
        break;
    }
    ContinueAfter(ruleId, index);
}

void DeferrableActionBase::ContinueAfter(int ruleId, int index)
{
    // An action that is not in its rule has no place to go on from; continuing at 0
    // would run the rule again from its start.
    if (index < 0) return;
    RuleSite().RunAction(ruleId, index + 1, Continue);
}

int DeferrableActionBase::ActionIndex(const json_object_node& rule, const json_object_node& action)
{
    if (!rule.is_defined("actions") || !rule.is_array("actions")) return -1;
    int index = 0;
    for (const json_node_ptr& node : rule.get_array("actions")) {
        if (node.get() == &action) return index;
        ++index;
    }
    return -1;
}

void DeferrableActionBase::Schedule(json_object_node& rule, json_object_node& action, ActionContext context, int seconds)
{
    const int index = ActionIndex(rule, action);
    if (index < 0) return;
    if (!alarms_) throw InvalidOperationException("No alarm service for a deferred action.");
    const DateTime time = DateTime::Now().AddSeconds(seconds);
    auto entry = deferred_.emplace(time, Deferred{RuleId(rule), index, context});
    if (!alarms_->SetAlarm(this, time)) {
        // Refused (the time has passed): an entry without an alarm would never run.
        deferred_.erase(entry);
        throw InvalidOperationException("The alarm service refused the time of a deferred action.");
    }
}

void DeferrableActionBase::ResetRule(int ruleId)
{
    for (auto it = deferred_.begin(); it != deferred_.end();) {
        if (it->second.ruleId == ruleId) it = deferred_.erase(it);
        else ++it;
    }
}

void DeferrableActionBase::OnAlarm(const DateTime& time)
{
    // One entry at a time, looked up afresh: a stage may wait for the line, and
    // meanwhile other runs change the table.
    for (;;) {
        auto entry = deferred_.lower_bound(time);  // the first of that time: insertion order
        if (entry == deferred_.end() || entry->first != time) return;
        const Deferred deferred = entry->second;
        deferred_.erase(entry);
        RuleSite().RunAction(deferred.ruleId, deferred.actionIndex, deferred.context);
    }
}

std::string DeferrableActionBase::GetAlarmName(const DateTime& time)
{
    if (time.IsZero()) return alarmName;
    std::vector<int> ids;
    auto range = deferred_.equal_range(time);
    for (auto it = range.first; it != range.second; ++it) ids.push_back(it->second.ruleId);
    return std::string(alarmName) + ", rules: " + (ids.empty() ? std::string("(none)") : Utilities::Join(ids, ", "));
}
