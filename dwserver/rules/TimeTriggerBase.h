#pragma once
// The base of the triggers that fire at a time of day ("datetime", "daylight"): a
// schedule of (time, rule id) woken by the alarm service. A trigger fires once per
// arming; the rule manager arms all triggers again every midnight.
//
// Each (time, rule) is armed once however often the rule manager enables it (after
// every run, bypass and midnight), and a "random" shift is drawn once per rule,
// trigger and day, so re-enabling never moves or repeats an occurrence. An
// occurrence that falls on the coming midnight or before it, but belongs to
// tomorrow's computation (a trigger at 00:00:00, or one a random shift pulls back
// over midnight), is armed today: the refresh at midnight would be too late for it.
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "common/DateTime.h"
#include "dwserver/host/HandlerBase.h"
#include "dwserver/host/IAlarmService.h"

class TimeTriggerBase : public TriggerBase, public IAlarmClient {
public:
    // alarmName names the client in the alarm service's log lines.
    explicit TimeTriggerBase(std::string alarmName) : alarmName_(std::move(alarmName)) {}

    // HandlerBase
    void Close() override;
    void Initialize() override;

    // TriggerBase. Enable throws FormatException or a json exception when the
    // trigger's time cannot be computed.
    bool Disable(json_object_node& rule, json_object_node& trigger) override;
    bool Enable(json_object_node& rule, json_object_node& trigger) override;
    bool Validate(json_object_node& trigger) override;

    // IAlarmClient
    std::string GetAlarmName(const DateTime& time) override;
    void OnAlarm(const DateTime& time) override;

protected:
    // The trigger's time on the given day (00:00:00) before any "random" shift; the
    // zero time when the trigger has none that day. FormatException or a json
    // exception when it cannot be computed.
    virtual DateTime NominalTime(json_object_node& trigger, const DateTime& day) = 0;

private:
    // The nominal time with the rule's drawn random shift.
    DateTime Occurrence(int ruleId, json_object_node& trigger, const DateTime& day);
    // True when (time, rule) is in the schedule with an alarm set.
    bool Arm(int ruleId, const DateTime& time);
    void ForgetOldDraws(const DateTime& today);

    using DrawKey = std::tuple<int, std::string, DateTime>;  // rule, trigger text, nominal time

    const std::string alarmName_;
    std::multimap<DateTime, int> schedule_;  // time -> rule id; equal times in arming order
    std::map<DrawKey, DateTime> draws_;     // the shifted time drawn for a nominal time
    DateTime drawsCheckedOn_;               // the day old draws were last dropped
    std::shared_ptr<IAlarmService> alarms_;  // null when the host has no alarm service
};
