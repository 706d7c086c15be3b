#pragma once
// A stand-in for the rules engine around rule handlers under test: a rule site that
// logs what handlers ask of it and runs the stages of deferred actions the way the
// rule manager would.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/DateTime.h"
#include "common/json/json.h"
#include "dwserver/host/HandlerBase.h"
#include "tests/support/FakeAlarmService.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/host/IService.h"

namespace rulestest {

class FakeRuleSite : public IRuleSite {
public:
    std::shared_ptr<IService> GetService(const std::string& key) override
    {
        return key == "Alarm" ? alarms : nullptr;
    }
    bool IsRuleDefined(int id) override { return rules.count(id) > 0; }
    // Logs "action <rule>#<index> <context>"; a stage other than Continue is run by
    // the handler on the stored rule, as the rule manager would.
    void RunAction(int ruleId, int actionIndex, ActionContext context) override
    {
        static const char* const names[] = {"Default", "Delay", "Duration", "Continue"};
        log.push_back("action " + std::to_string(ruleId) + "#" + std::to_string(actionIndex) + " " + names[context]);
        auto rule = rules.find(ruleId);
        if (context == Continue || !handler || rule == rules.end()) return;
        json_array_node& actions = rule->second->get_array("actions");
        if (actionIndex >= static_cast<int>(actions.size())) return;
        handler->Run(*rule->second, actions.get_object(actionIndex), context);
    }
    void RunRule(int id) override { log.push_back("rule " + std::to_string(id)); }

    // A rule with the id and the actions given as JSON text.
    json_object_node& AddRule(int id, const std::string& actions)
    {
        json_object_ptr rule = json_create_object();
        rule->set_number("id", id);
        rule->insert_node("actions", json_load(actions));
        rules[id] = rule;
        return *rule;
    }
    json_object_node& Action(int ruleId, int index) { return rules.at(ruleId)->get_array("actions").get_object(index); }

    std::shared_ptr<FakeAlarmService> alarms = std::make_shared<FakeAlarmService>();
    std::map<int, json_object_ptr> rules;
    ActionBase* handler = nullptr;  // borrowed: runs the stages
    std::vector<std::string> log;
};

}
