/*
 * The "rule" action: Validate accepts an "id" naming a stored rule, and Run asks the rule site to
 * run that rule.
 */
#include "dwserver/rules/RuleAction.h"

#include "common/json/json.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/rules/RuleJson.h"

void RuleAction::Run(json_object_node& rule, json_object_node& action, ActionContext context)
{
    RuleSite().RunRule(RuleJson::GetInteger(action, "id"));
}

bool RuleAction::Validate(json_object_node& action)
{
    int id = 0;
    if (RuleJson::TryGetRuleId(action, id) && RuleSite().IsRuleDefined(id)) return true;
    action.set_number("error", 6);
    return false;
}
