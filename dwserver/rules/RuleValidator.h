#pragma once
// Brings a rule document into its stored shape and marks it with "error" when the
// triggers, actions, type or conditions are not usable.
#include "common/json/json.h"

class ActionManager;
class ConditionManager;
class TriggerManager;

class RuleValidator {
public:
    // Rule "error" codes.
    enum Error { InvalidType = 1, InvalidTriggers = 2, InvalidActions = 3, InvalidConditions = 4,
                 MissingActionConditions = 7 };

    RuleValidator(TriggerManager& triggers, ConditionManager& conditions, ActionManager& actions)
        : triggers_(triggers), conditions_(conditions), actions_(actions)
    {
    }

    // True when valid. Fills the defaults, turns single triggers and actions into
    // arrays, forces "active" false on an invalid rule and removes unknown members.
    bool Validate(json_object_node& rule, int id);

private:
    bool TriggersValid(json_object_node& rule);
    bool ActionsValid(json_object_node& rule);

    TriggerManager& triggers_;
    ConditionManager& conditions_;
    ActionManager& actions_;
};
