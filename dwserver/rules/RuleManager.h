#pragma once
// The rule store: rule documents by id, how they are set, listed and run, and the
// midnight refresh that arms the time triggers for the new day.
//
// One thread runs rules: the alarm service only keeps time and posts a due client's
// OnAlarm to the service loop, so the store, the triggers, the conditions and the
// actions are touched by the service loop alone and need no lock.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "dwserver/host/HandlerBase.h"
#include "dwserver/host/IAlarmService.h"
#include "dwserver/rules/RuleValidator.h"

class ActionManager;
class Fiber;
class ConditionManager;
class IRuleSite;
class TriggerManager;

class RuleManager : public IAlarmClient {
public:
    enum Mode { Load = 0, Replace = 1, Reset = 2, Update = 3 };

    // Rules that run each other ("rule" actions) stop this deep.
    static constexpr int CONSTANT_MaxRunDepth = 16;

    RuleManager(IRuleSite& site, TriggerManager& triggers, ConditionManager& conditions, ActionManager& actions);

    // Fetches the alarm service; sets the indentation of all indented JSON output.
    void Initialize();
    // Empties the store and drops the midnight alarm.
    void Close();
    // Arms every trigger and sets the midnight refresh.
    void Start();
    bool Started() const { return started_; }

    // The ids of the rules in the text, as the compact JSON array and a line feed.
    // Text that is no JSON throws FormatException and changes nothing.
    std::string SetRules(const std::string& text, Mode mode);

    // Listings, indented JSON: every rule, the rules among ids (in that order), and
    // one summary object per rule.
    std::string GetAllRules();
    std::string GetRules(const std::vector<int>& ids);
    std::string GetRuleInfo();

    bool Empty() const { return rules_.empty(); }
    bool IsRuleDefined(int id) const { return rules_.count(id) > 0; }

    // force runs an inactive rule too.
    void RunRule(int id, bool force);
    // A deferred stage (or, for Continue, the rest of the sequence from index).
    void RunAction(int ruleId, int index, ActionContext context);

    void DailyRefreshTriggers();

    // IAlarmClient: the midnight refresh.
    std::string GetAlarmName(const DateTime& time) override { return "RuleManager"; }
    void OnAlarm(const DateTime& time) override { DailyRefreshTriggers(); }

private:
    using RuleMap = std::map<int, json_object_ptr>;

    // The id stored under (0: none); a lone "id" deletes that rule when allowed.
    int StoreRule(const json_object_ptr& rule, bool allowDelete);
    int MergeRule(json_object_node& rule);
    // Before a rule is replaced or deleted: whatever the stored one armed or left pending goes.
    void DisarmStored(const json_object_node& incoming);
    int GetNextId();

    void EnableTriggers(json_object_node& rule);
    void DisableTriggers(json_object_node& rule);
    void EnableAllTriggers();
    void DisableAllTriggers();
    void ResetDeferredActions(json_object_node& rule);
    void ResetAllDeferredActions();

    // False when a condition does not hold or cannot be evaluated (logged).
    bool ConditionsHold(json_object_node& owner, int ruleId, const char* what);
    void RunSequence(const json_object_ptr& rule, int ruleId, int index);
    void RunSwitch(const json_object_ptr& rule, int ruleId);
    // True when the action ran (successfully or not); false when its conditions bypassed it.
    bool RunOneAction(json_object_node& rule, json_object_node& action, int ruleId, int number, ActionContext context);
    bool IsDeferrable(const json_object_node& action) const;

    IRuleSite& site_;
    TriggerManager& triggers_;
    ConditionManager& conditions_;
    ActionManager& actions_;
    RuleValidator validator_;
    RuleMap rules_;
    int nextId_ = 1;
    std::map<Fiber*, int> runDepth_;  // RunRule calls on the stack of each fiber (null: off any fiber)
    bool started_ = false;
    std::shared_ptr<IAlarmService> alarms_;  // null when the host has no alarm service
};
