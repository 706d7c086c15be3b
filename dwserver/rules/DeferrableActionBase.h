#pragma once
// The base of actions that a "delay" can postpone and a "duration" can undo later.
// Pending stages wait in a table and are woken through the alarm service; when an
// action's last stage has run, the rule's sequence goes on with its next action.
#include <map>
#include <memory>
#include <string>

#include "common/DateTime.h"
#include "dwserver/host/HandlerBase.h"
#include "dwserver/host/IAlarmService.h"
#include "dwserver/rules/IDeferrableAction.h"

class json_object_node;

// Runs on the service loop only (rules, and alarms the alarm service hands over to the
// loop), so the table has no lock. A stage may wait for device commands: nothing read
// from the rule is used after a stage has run.
class DeferrableActionBase : public ActionBase, public IAlarmClient, public IDeferrableAction {
public:
    ~DeferrableActionBase() override;

    // Empties the table and drops the alarms; safe to call again.
    void Close() override;
    // Fetches the service "Alarm" through the rule site.
    void Initialize() override;
    void Run(json_object_node& rule, json_object_node& action, ActionContext context) override;
    // "delay" or "duration" present but not a number: "error" 5.
    bool Validate(json_object_node& action) override;

    // Drops every pending stage of the rule: it runs again, or it was replaced.
    void ResetRule(int ruleId) override;

    std::string GetAlarmName(const DateTime& time) override;
    void OnAlarm(const DateTime& time) override;

    // The position of this very object in the rule's "actions" (by identity, not by
    // content), or -1.
    static int ActionIndex(const json_object_node& rule, const json_object_node& action);

protected:
    // The stages the derived action runs.
    virtual void OnDelay(json_object_node& rule, json_object_node& action) = 0;
    virtual void OnDurationEnd(json_object_node& rule, json_object_node& action) = 0;
    virtual void OnDurationStart(json_object_node& rule, json_object_node& action) = 0;
    virtual void OnImmediate(json_object_node& rule, json_object_node& action) = 0;

    // The integer part of a number member, 0 when it is absent; a member of another
    // type raises a JSON type error.
    static int IntegerMember(const json_object_node& object, const char* name);

private:
    struct Deferred {
        int ruleId;
        int actionIndex;
        ActionContext context;
    };

    void Schedule(json_object_node& rule, json_object_node& action, ActionContext context, int seconds);
    // Asks the site for the rest of the sequence after the action at index.
    void ContinueAfter(int ruleId, int index);

    std::multimap<DateTime, Deferred> deferred_;  // by due time; equal times in insertion order
    std::shared_ptr<IAlarmService> alarms_;       // the service "Alarm", from Initialize to Close
};
