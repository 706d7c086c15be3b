/*
 * Dispatches rule actions to the handler registered for their "type" string. Run and Deferrable
 * look that handler up, Validate walks an action array, and ValidateAction checks one action and
 * marks a rejected one with an "error" member.
 */
#include "dwserver/rules/ActionManager.h"

#include "dwserver/rules/IDeferrableAction.h"

void ActionManager::Run(json_object_node& rule, json_object_node& action, ActionContext context)
{
    handlers_.GetHandler(action.get_string("type"))->Run(rule, action, context);
}

bool ActionManager::Validate(json_array_node& actions)
{
    if (actions.empty()) return false;
    bool valid = true;
    for (const json_node_ptr& element : actions) {
        if (!element->is_object())
            valid = false;
        else if (!ValidateAction(element->as_object()))
            valid = false;
    }
    return valid;
}

bool ActionManager::ValidateAction(json_object_node& action)
{
    const std::string& type = action.get_string("type");
    // An unknown type gets "error" 2 and no handler is asked. When a handler rejects an action,
    // any "error" it set stays; only acceptance removes a stale one.
    if (!handlers_.IsHandler(type)) {
        action.set_number("error", 2);
        return false;
    }
    if (!handlers_.GetHandler(type)->Validate(action)) return false;
    if (action.is_defined("error")) action.remove("error");
    return true;
}

IDeferrableAction* ActionManager::Deferrable(const std::string& type) const
{
    if (!handlers_.IsHandler(type)) return nullptr;
    return dynamic_cast<IDeferrableAction*>(handlers_.GetHandler(type).get());
}
