#pragma once
#include "dwserver/host/IRulesService.h"
#include "dwserver/host/PlaceholderService.h"

// Placeholder until the rules engine exists: it takes the handlers other services
// offer and runs no rules.
class RulesService : public PlaceholderService, public IRulesService {
public:
    RulesService() : PlaceholderService("Rules", "Rest Alarm") {}
    void AddAction(std::shared_ptr<ActionBase>) override {}
    void AddCondition(std::shared_ptr<ConditionBase>) override {}
    void AddTrigger(std::shared_ptr<TriggerBase>) override {}
    void RemoveAction(std::shared_ptr<ActionBase>) override {}
    void RemoveCondition(std::shared_ptr<ConditionBase>) override {}
    void RemoveTrigger(std::shared_ptr<TriggerBase>) override {}
};
