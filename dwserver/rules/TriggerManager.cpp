/*
 * Hands each rule request to the trigger handler named by the trigger's "type" and logs enabling
 * and disabling at the Automation level. Validation marks an unknown type with "error" 2 and
 * removes "error" when the handler accepts the trigger.
 */
#include "dwserver/rules/TriggerManager.h"

#include <boost/format.hpp>

#include "common/Log.h"
#include "dwserver/rules/RuleJson.h"

bool TriggerManager::Enable(json_object_node& rule, json_object_node& trigger)
{
    const std::string& type = trigger.get_string("type");
    // GetHandler on an unknown type throws before anything is logged.
    const bool ready = handlers_.GetHandler(type)->Enable(rule, trigger);
    Log::Write(Log::Automation, (boost::format("Trigger enabled for rule #%d, trigger type=%s (%s)") %
                                 RuleJson::GetInteger(rule, "id", 0) % type % (ready ? "ready" : "not ready"))
                                    .str());
    return ready;
}

void TriggerManager::Disable(json_object_node& rule, json_object_node& trigger)
{
    const std::string& type = trigger.get_string("type");
    // The handler's result is not used; the disable is logged either way.
    handlers_.GetHandler(type)->Disable(rule, trigger);
    Log::Write(Log::Automation, (boost::format("Trigger disabled for rule #%d, trigger type=%s") %
                                 RuleJson::GetInteger(rule, "id", 0) % type)
                                    .str());
}

bool TriggerManager::Validate(json_array_node& triggers)
{
    bool valid = true;
    for (const json_node_ptr& element : triggers) {
        // A non-object element fails without any "error" mark, since there is no object to carry
        // one.
        if (!element->is_object())
            valid = false;
        else if (!ValidateTrigger(element->as_object()))
            valid = false;
    }
    return valid;
}

bool TriggerManager::ValidateTrigger(json_object_node& trigger)
{
    const std::string& type = trigger.get_string("type");
    if (!handlers_.IsHandler(type)) {
        trigger.set_number("error", 2);
        return false;
    }
    // A handler's refusal leaves whatever "error" the trigger already had; only success removes
    // it.
    if (!handlers_.GetHandler(type)->Validate(trigger)) return false;
    if (trigger.is_defined("error")) trigger.remove("error");
    return true;
}
