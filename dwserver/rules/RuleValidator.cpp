/*
 * Checks a rule document part by part through the trigger, action and condition managers, and
 * rewrites it in place into its stored shape. Validate runs the trigger and action checks inside
 * Contained, so a handler that throws only marks its part invalid. It then checks the type and, by
 * type, the conditions, fills the defaults, records the outcome in "error" and "active", and
 * strips every member outside RuleMembers. Only one error code is kept: each later failing check
 * overwrites the earlier one.
 */
#include "dwserver/rules/RuleValidator.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/iless.h"
#include "dwserver/rules/ActionManager.h"
#include "dwserver/rules/ConditionManager.h"
#include "dwserver/rules/TriggerManager.h"
#include "dwserver/services/JsonDocumentShaping.h"

namespace {
// The members a stored rule may keep; purge_attributes drops every other one at the end of
// Validate.
const NameSet& RuleMembers()
{
    static const NameSet members = {"actions", "active", "conditions", "error", "folder",
                                    "id",      "name",   "triggers",   "type"};
    return members;
}

// Erases the member only when it exists and fails the type test, so the default set after it
// replaces, for example, a numeric "name".
void RemoveUnless(json_object_node& rule, const char* name, bool (json_node::*test)() const)
{
    const auto found = rule.find(name);
    if (found != rule.end() && !((*found->second).*test)()) rule.erase(found);
}

// A handler that fails on a rule it was asked to check makes that part invalid; it
// never stops the check of the rest or the loading of the other rules.
template <typename Check>
bool Contained(int id, const char* part, Check check)
{
    // A json_exception counts as invalid without a log line; any other exception is logged with
    // the rule id and the part, and also gives false.
    try {
        return check();
    } catch (const json_exception&) {
        return false;
    } catch (const Exception& e) {
        Log::Write(Log::Error, (boost::format("ERROR: Rule #%d %s not valid: %s") % id % part % e.Message()).str());
    } catch (const std::exception& e) {
        Log::Write(Log::Error, (boost::format("ERROR: Rule #%d %s not valid: %s") % id % part % e.what()).str());
    }
    return false;
}
}

bool RuleValidator::Validate(json_object_node& rule, int id)
{
    int error = 0;
    // Both checks always run; when both fail the code ends as InvalidActions (3), and a bad type
    // below turns it into InvalidType (1).
    if (!Contained(id, "triggers", [&] { return TriggersValid(rule); })) error = InvalidTriggers;
    if (!Contained(id, "actions", [&] { return ActionsValid(rule); })) error = InvalidActions;

    const auto type = rule.find("type");
    bool isSwitch = false;
    if (type == rule.end()) {
        rule.set_string("type", "sequence");
    } else if (!type->second->is_string() ||
               (type->second->as_string() != "sequence" && type->second->as_string() != "switch")) {
        error = InvalidType;
    } else {
        isSwitch = type->second->as_string() == "switch";
    }

    // Every object action of a switch must define "conditions", and the rule itself may have none;
    // rule conditions on a switch give InvalidConditions (4), replacing an earlier
    // MissingActionConditions (7).
    if (isSwitch) {
        const auto actions = rule.find("actions");
        if (actions != rule.end() && actions->second->is_array()) {
            for (const json_node_ptr& action : actions->second->as_array()) {
                if (action->is_object() && !action->as_object().is_defined("conditions")) {
                    error = MissingActionConditions;
                    break;
                }
            }
        }
        if (rule.is_defined("conditions")) error = InvalidConditions;
    } else if (rule.is_defined("conditions")) {
        json_node& conditions = *rule.get_node("conditions");
        if (!Contained(id, "conditions", [&] { return conditions_.Validate(conditions); })) error = InvalidConditions;
    }

    // An invalid rule is stored inactive even when it asked for "active": true.
    RemoveUnless(rule, "active", &json_node::is_bool);
    if (!rule.is_defined("active")) rule.set_bool("active", true);
    if (error) rule.set_bool("active", false);
    RemoveUnless(rule, "name", &json_node::is_string);
    if (!rule.is_defined("name")) rule.set_string("name", (boost::format("Rule #%d") % id).str());
    RemoveUnless(rule, "folder", &json_node::is_string);
    if (!rule.is_defined("folder")) rule.set_string("folder", "");

    if (error)
        rule.set_number("error", error);
    else
        rule.erase("error");
    purge_attributes(rule, RuleMembers());
    return error == 0;
}

bool RuleValidator::TriggersValid(json_object_node& rule)
{
    // A rule without triggers fails here and so gets InvalidTriggers; a rule without actions fails
    // the same way in ActionsValid.
    if (!rule.is_defined("triggers")) return false;
    normalize_array(rule, "triggers");
    return triggers_.Validate(rule.get_array("triggers"));
}

bool RuleValidator::ActionsValid(json_object_node& rule)
{
    if (!rule.is_defined("actions")) return false;
    normalize_array(rule, "actions");
    return actions_.Validate(rule.get_array("actions"));
}
