/*
 * Keeps the rules as JSON objects keyed by id and runs them. SetRules parses a text, then stores,
 * deletes or merges each rule according to the mode. Only after that does it validate the stored
 * rules and arm their triggers. RunRule, reached when a trigger fires or a "rule" action runs,
 * checks the error, active and conditions members. It then drops the rule's pending stages, runs
 * its actions as a sequence or a switch, and re-arms its triggers. RunAction with Continue resumes
 * a sequence after a deferrable action. Initialize fetches the alarm service that Start and
 * DailyRefreshTriggers use to re-enable all triggers each day.
 */
#include "dwserver/rules/RuleManager.h"

#include <algorithm>
#include <set>

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include "common/DateTime.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/fiber/Fiber.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/rules/EmailAction.h"
#include "dwserver/host/IService.h"
#include "dwserver/rules/ActionManager.h"
#include "dwserver/rules/ConditionManager.h"
#include "dwserver/rules/IDeferrableAction.h"
#include "dwserver/rules/RuleJson.h"
#include "dwserver/rules/TriggerManager.h"
#include "dwserver/services/JsonDocumentShaping.h"

namespace {
const char* ModeName(RuleManager::Mode mode)
{
    switch (mode) {
    case RuleManager::Load: return "Load";
    case RuleManager::Replace: return "Replace";
    case RuleManager::Reset: return "Reset";
    case RuleManager::Update: return "Update";
    }
    return "???";
}

const char* ContextName(ActionContext context)
{
    switch (context) {
    case Default: return "Default";
    case Delay: return "Delay";
    case Duration: return "Duration";
    default: return "???";
    }
}

void Automation(const boost::format& text) { Log::Write(Log::Automation, text.str()); }
void Error(const boost::format& text) { Log::Write(Log::Error, text.str()); }

// The objects of a member that may hold one object or an array of them.
std::vector<json_object_ptr> Objects(const json_object_node& owner, const char* name)
{
    std::vector<json_object_ptr> objects;
    const auto found = owner.find(name);
    // A missing member gives an empty list; collect_objects accepts one object or an array.
    if (found != owner.end()) collect_objects(found->second, objects);
    return objects;
}

// Handler failures are kept as their message; they never leave the rule manager.
template <typename Work>
bool Attempt(Work work, std::string& message)
{
    // Only these three exception families are turned into a message; anything else propagates.
    try {
        work();
        return true;
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const json_exception& e) {
        message = e.what();
    } catch (const std::exception& e) {
        message = e.what();
    }
    return false;
}
}

RuleManager::RuleManager(IRuleSite& site, TriggerManager& triggers, ConditionManager& conditions,
                         ActionManager& actions)
    : site_(site),
      triggers_(triggers),
      conditions_(conditions),
      actions_(actions),
      validator_(triggers, conditions, actions)
{
}

void RuleManager::Initialize()
{
    try {
        // A missing service throws and is caught here, and a service of another type casts to
        // null. Either way the warning below is logged and no daily alarm is set.
        alarms_ = std::dynamic_pointer_cast<IAlarmService>(site_.GetService("Alarm"));
    } catch (const KeyNotFoundException&) {
    }
    if (!alarms_) Log::Write(Log::Warning, "WARNING: RuleManager has no alarm service; no midnight refresh.");
    json_set_whitespace(2, ' ');
}

void RuleManager::Close()
{
    // The alarm is cleared before the rules, and ids restart at 1 for a later Load.
    if (alarms_) alarms_->ClearAlarms(this);
    rules_.clear();
    nextId_ = 1;
    started_ = false;
}

void RuleManager::Start()
{
    Log::Write(Log::Automation, "RuleManager.Start");
    started_ = true;
    // Arms every stored rule's triggers, including those of a Load, which SetRules leaves unarmed.
    DailyRefreshTriggers();
}

void RuleManager::DailyRefreshTriggers()
{
    Log::Write(Log::Automation, "RuleManager.DailyRefreshTriggers");
    EnableAllTriggers();
    // Without an alarm service, triggers are enabled once here and never refreshed.
    if (alarms_) alarms_->SetAlarm(this, DateTime::Today().AddSeconds(24 * 60 * 60));
}

std::string RuleManager::SetRules(const std::string& text, Mode mode)
{
    Automation(boost::format("RuleManager.SetRules (%s)") % ModeName(mode));
    json_node_ptr document;
    // A settings file holds the text after a line break; blank text is no rules.
    if (!boost::algorithm::trim_copy(text).empty()) {
        try {
            document = json_load(text);
        } catch (const json_exception& e) {
            throw FormatException(e.what());
        }
    }

    if (mode == Reset) {
        // In Reset the old rules are disarmed and their pending stages dropped before the store is
        // cleared; afterwards they could no longer be reached.
        DisableAllTriggers();
        ResetAllDeferredActions();
    }
    if (mode == Reset || mode == Load) {
        // Load and Reset start from an empty store with ids from 1; Replace keeps the rules the
        // text does not name.
        rules_.clear();
        nextId_ = 1;
    }

    std::vector<json_object_ptr> objects;
    collect_objects(document, objects);
    json_array_node result;
    std::vector<int> stored;  // ids stored by this text, validated once all are in
    for (const json_object_ptr& rule : objects) {
        int id = 0;
        if (mode == Update) {
            id = MergeRule(*rule);
        } else {
            // The stored rule with the same id is disarmed before it is replaced. This finds
            // anything only in Replace, since Reset has just emptied the store.
            if (mode != Load) DisarmStored(*rule);
            // Deletion is allowed in Load and Replace: an object whose only member is "id" deletes
            // that rule.
            id = StoreRule(rule, mode != Reset);
            // Ids are listed once, and deleted ids are not added. For [{"id":3,...},{"id":3}] in
            // Replace, 3 is listed by the first object and erased by the second, so the check
            // below skips it.
            if (id && rules_.count(id) && std::find(stored.begin(), stored.end(), id) == stored.end())
                stored.push_back(id);
        }
        // The reply lists one id per object in input order: 0 for an object StoreRule rejected,
        // and the id for a deletion.
        result.insert_number(id);
    }

    // Validated after the whole text is in, so a "rule" action may name a rule that
    // comes later in the same text.
    int invalid = 0;
    for (int id : stored) {
        const auto found = rules_.find(id);
        if (found == rules_.end()) continue;  // deleted further on
        json_object_node& rule = *found->second;
        if (!validator_.Validate(rule, id)) ++invalid;
        // In Load the triggers stay unarmed until Start. In the other modes only a rule whose
        // "active" is the boolean true is armed.
        if (mode != Load && rule.is_bool("active") && rule.get_bool("active")) EnableTriggers(rule);
    }
    if (mode == Load && invalid)
        Error(boost::format("ERROR: %d of %d rules are invalid.") % invalid % objects.size());
    return json_save(result, false) + "\n";
}

void RuleManager::DisarmStored(const json_object_node& incoming)
{
    int id = 0;
    if (!RuleJson::TryGetRuleId(incoming, id)) return;
    const auto found = rules_.find(id);
    if (found == rules_.end()) return;
    const json_object_ptr stored = found->second;
    // Disarms and resets the stored object, not the incoming one, because the triggers were armed
    // from the stored one.
    DisableTriggers(*stored);
    ResetDeferredActions(*stored);
}

int RuleManager::StoreRule(const json_object_ptr& rule, bool allowDelete)
{
    int id = 0;
    if (!rule->is_defined("id")) {
        id = GetNextId();
        // A rule without "id" gets the next free id, written into its own object.
        rule->set_number("id", id);
    } else {
        const bool valid = RuleJson::TryGetRuleId(*rule, id);
        // A lone "id" is a delete request. An unusable id deletes nothing and returns the 0 that
        // TryGetRuleId left.
        if (allowDelete && rule->size() == 1) {
            if (valid) rules_.erase(id);
            return id;
        }
        // An id such as 0, a negative number or a string stores nothing and returns 0.
        if (!valid) return 0;
    }
    // Listings show mail passwords masked: the mask posted back keeps the stored one.
    const auto stored = rules_.find(id);
    // Done before the replacement below, while the stored rule is still in the map.
    EmailAction::RestorePasswords(*rule, stored == rules_.end() ? nullptr : stored->second.get());
    rules_[id] = rule;
    return id;
}

int RuleManager::MergeRule(json_object_node& rule)
{
    // Only the name, the folder and "active" change: the triggers stay armed, and a
    // pending stage (the "Off" at the end of a duration) still comes.
    int id = 0;
    RuleJson::TryGetRuleId(rule, id);
    // Needs a valid id plus at least one other member; an unknown id is returned unchanged.
    if (rule.size() < 2 || !id) return id;
    const auto found = rules_.find(id);
    if (found == rules_.end()) return id;
    json_object_node& stored = *found->second;
    if (rule.is_defined("name")) stored["name"] = rule["name"];
    if (rule.is_defined("active")) {
        // A posted "error" forces "active" to false, whatever value was posted.
        if (rule.is_defined("error"))
            stored.set_bool("active", false);
        else
            stored["active"] = rule["active"];
    }
    if (rule.is_defined("folder")) stored["folder"] = rule["folder"];
    return id;
}

int RuleManager::GetNextId()
{
    int result = nextId_;
    // Never below the highest stored id plus one. With rules 1 to 7 and nextId_ 1, it gives 8 and
    // leaves nextId_ at 9. A deleted id below nextId_ is not reused.
    if (!rules_.empty() && rules_.rbegin()->first >= nextId_) result = rules_.rbegin()->first + 1;
    nextId_ = result + 1;
    return result;
}

void RuleManager::EnableTriggers(json_object_node& rule)
{
    const auto found = rule.find("triggers");
    if (found == rule.end()) return;
    // The id here serves only the log lines.
    const int ruleId = RuleJson::GetInteger(rule, "id", 0);
    std::vector<json_node_ptr> triggers;
    if (found->second->is_array())
        triggers.assign(found->second->as_array().begin(), found->second->as_array().end());
    else
        triggers.push_back(found->second);
    int number = 0;
    for (const json_node_ptr& trigger : triggers) {
        ++number;
        // A non-object trigger marks the rule invalid, but the remaining triggers are still armed.
        if (!trigger->is_object()) {
            rule.set_number("error", RuleValidator::InvalidTriggers);
            continue;
        }
        try {
            triggers_.Enable(rule, trigger->as_object());
        } catch (const json_exception&) {
            rule.set_number("error", RuleValidator::InvalidTriggers);
        } catch (const Exception& e) {
            // A trigger that cannot be armed (no handler, no computable time) stays
            // unarmed; the rest of the rule and the other rules go on.
            Error(boost::format("ERROR: Rule #%d trigger #%d not enabled: %s") % ruleId % number % e.Message());
        } catch (const std::exception& e) {
            Error(boost::format("ERROR: Rule #%d trigger #%d not enabled: %s") % ruleId % number % e.what());
        }
    }
}

void RuleManager::DisableTriggers(json_object_node& rule)
{
    // A rule without "id" has nothing to disarm.
    if (!rule.is_defined("id")) return;
    const int ruleId = RuleJson::GetInteger(rule, "id", 0);
    for (const json_object_ptr& trigger : Objects(rule, "triggers")) {
        std::string message;
        // Each trigger is disabled on its own, so one failure does not keep the others armed.
        if (!Attempt([&] { triggers_.Disable(rule, *trigger); }, message))
            Error(boost::format("ERROR: Rule #%d trigger not disabled: %s") % ruleId % message);
    }
}

void RuleManager::EnableAllTriggers()
{
    Log::Write(Log::Automation, "RuleManager.EnableAllTriggers");
    // A copy: enabling may run nothing, but a handler may still reach back into the store.
    const RuleMap rules = rules_;
    for (const auto& entry : rules) EnableTriggers(*entry.second);
}

void RuleManager::DisableAllTriggers()
{
    Log::Write(Log::Automation, "RuleManager.DisableAllTriggers");
    const RuleMap rules = rules_;
    for (const auto& entry : rules) DisableTriggers(*entry.second);
}

void RuleManager::ResetDeferredActions(json_object_node& rule)
{
    int ruleId = 0;
    if (!RuleJson::TryGetRuleId(rule, ruleId) || !rule.is_defined("actions")) return;
    for (const json_object_ptr& action : Objects(rule, "actions")) {
        const auto type = action->find("type");
        if (type == action->end() || !type->second->is_string()) continue;
        // Deferrable returns null for a type that keeps no stages, so such actions are skipped.
        if (IDeferrableAction* deferrable = actions_.Deferrable(type->second->as_string()))
            deferrable->ResetRule(ruleId);
    }
}

void RuleManager::ResetAllDeferredActions()
{
    Log::Write(Log::Automation, "RuleManager.ResetAllDeferredActions");
    for (const auto& entry : rules_) ResetDeferredActions(*entry.second);
}

std::string RuleManager::GetAllRules()
{
    json_array_node list;
    for (const auto& entry : rules_) {
        // Each rule is validated before it is listed, so its "error" member is current.
        validator_.Validate(*entry.second, entry.first);
        list.insert_node(entry.second);
    }
    return json_save(list, true);
}

std::string RuleManager::GetRules(const std::vector<int>& ids)
{
    json_array_node list;
    for (int id : ids) {
        const auto found = rules_.find(id);
        // Unknown ids are skipped without a message.
        if (found == rules_.end()) continue;
        validator_.Validate(*found->second, id);
        list.insert_node(found->second);
    }
    return json_save(list, true);
}

std::string RuleManager::GetRuleInfo()
{
    json_array_node list;
    for (const auto& entry : rules_) {
        const json_object_node& rule = *entry.second;
        json_object_node& info = list.insert_object();
        info.set_number("id", entry.first);
        info.set_string("name", rule.is_defined("name") && rule.is_string("name") ? rule.get_string("name") : "");
        const int error = RuleJson::GetInteger(rule, "error", 0);
        // When "active" is absent or not a boolean, the rule counts as active unless it has an
        // "error" member.
        const bool active = rule.is_defined("active") && rule.is_bool("active") ? rule.get_bool("active")
                                                                               : !rule.is_defined("error");
        info.set_bool("active", active);
        info.set_string("folder",
                        rule.is_defined("folder") && rule.is_string("folder") ? rule.get_string("folder") : "");
        // An error of 0 is left out of the info.
        if (error) info.set_number("error", error);
    }
    return json_save(list, true);
}

void RuleManager::RunRule(int id, bool force)
{
    // Counted per fiber: runs that wait for the line on other fibers are not nested in
    // this one.
    Fiber* const fiber = Fiber::Current();
    // For example, rule A runs rule B, which runs A again; the chain stops once this fiber reaches
    // CONSTANT_MaxRunDepth.
    if (runDepth_[fiber] >= CONSTANT_MaxRunDepth) {
        Error(boost::format("ERROR: Rule #%d not run: rules run each other more than %d deep.") % id %
              CONSTANT_MaxRunDepth);
        return;
    }
    struct Depth {
        std::map<Fiber*, int>& depths;
        Fiber* fiber;
        // The destructor undoes the count on every return path, and erases the fiber at 0 so the
        // map holds only fibers that are running rules.
        Depth(std::map<Fiber*, int>& d, Fiber* f) : depths(d), fiber(f) { ++depths[fiber]; }
        ~Depth()
        {
            if (--depths[fiber] == 0) depths.erase(fiber);
        }
    } depth(runDepth_, fiber);

    const auto found = rules_.find(id);
    if (found == rules_.end()) {
        Error(boost::format("ERROR: Attempt to trigger non-existant rule #%d") % id);
        return;
    }
    // Held for the whole run: an action may wait, and the store may change meanwhile.
    const json_object_ptr rule = found->second;
    // An invalid rule never runs, not even when forced.
    if (rule->is_defined("error")) {
        Error(boost::format("ERROR: Attempt to trigger invalid rule #%d") % id);
        return;
    }
    Automation(boost::format("Rule #%d triggered") % id);
    // force skips only this check on "active".
    if (!force && rule->is_defined("active") && rule->is_bool("active") && !rule->get_bool("active")) {
        Automation(boost::format("Rule #%d inactive") % id);
        return;
    }
    if (rule->is_defined("conditions") && !ConditionsHold(*rule, id, "conditions")) {
        Automation(boost::format("Rule #%d bypassed") % id);
        // A bypassed run still re-arms the triggers, as a run that completes does.
        EnableTriggers(*rule);
        return;
    }

    // Only a run that really starts drops what the last run left pending: a bypassed
    // run must not cancel the "Off" that ends a duration.
    ResetDeferredActions(*rule);
    // Only the exact type "switch" runs as a switch; any other type, or none, runs as a sequence.
    if (rule->is_defined("type") && rule->is_string("type") && rule->get_string("type") == "switch")
        RunSwitch(rule, id);
    else
        RunSequence(rule, id, 0);

    Automation(boost::format("Post-run re-enable trigger for rule #%d") % id);
    EnableTriggers(*rule);
}

void RuleManager::RunAction(int ruleId, int index, ActionContext context)
{
    const auto found = rules_.find(ruleId);
    // Continue resumes from index only for a rule whose type is exactly "sequence"; for any other
    // rule it does nothing.
    if (context == Continue) {
        if (found == rules_.end()) {
            Error(boost::format("ERROR: Rule #%d deferred action #%d failed. %s") % ruleId % index %
                  "Invalid rule index.");
            return;
        }
        const json_object_ptr rule = found->second;
        if (rule->is_defined("type") && rule->is_string("type") && rule->get_string("type") == "sequence")
            RunSequence(rule, ruleId, index);
        return;
    }
    if (found == rules_.end()) {
        Error(boost::format("ERROR: Rule #%d action #%d failed. %s") % ruleId % index % "Invalid rule index.");
        return;
    }
    const json_object_ptr rule = found->second;
    const std::vector<json_object_ptr> actions = Objects(*rule, "actions");
    // Any other context runs just the one action at that position.
    if (index < 0 || index >= static_cast<int>(actions.size())) {
        Error(boost::format("ERROR: Rule #%d action #%d failed. %s") % ruleId % index % "Invalid action index.");
        return;
    }
    RunOneAction(*rule, *actions[index], ruleId, index, context);
}

void RuleManager::RunSequence(const json_object_ptr& rule, int ruleId, int index)
{
    const std::vector<json_object_ptr> actions = Objects(*rule, "actions");
    for (int i = std::max(index, 0); i < static_cast<int>(actions.size()); ++i) {
        // A deferrable action goes on with the sequence itself once its last stage ran.
        if (RunOneAction(*rule, *actions[i], ruleId, i, Default) && IsDeferrable(*actions[i])) break;
    }
}

void RuleManager::RunSwitch(const json_object_ptr& rule, int ruleId)
{
    const std::vector<json_object_ptr> actions = Objects(*rule, "actions");
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (RunOneAction(*rule, *actions[i], ruleId, static_cast<int>(i) + 1, Default)) break;
}

bool RuleManager::RunOneAction(json_object_node& rule, json_object_node& action, int ruleId, int number,
                               ActionContext context)
{
    const char* contextName = ContextName(context);
    if (action.is_defined("conditions") && !ConditionsHold(action, ruleId, "action conditions")) {
        Automation(boost::format("Rule #%d action #%d bypassed, context=%s") % ruleId % number % contextName);
        return false;
    }
    Automation(boost::format("Rule #%d running action #%d, context=%s") % ruleId % number % contextName);
    std::string message;
    if (Attempt([&] { actions_.Run(rule, action, context); }, message))
        Automation(boost::format("Rule #%d action #%d succeeded, context=%s") % ruleId % number % contextName);
    else
        Error(boost::format("ERROR: Rule #%d action #%d failed, context=%s  %s") % ruleId % number % contextName %
              message);
    // True means the conditions held, whether the action succeeded or failed.
    return true;
}

bool RuleManager::ConditionsHold(json_object_node& owner, int ruleId, const char* what)
{
    bool holds = false;
    std::string message;
    // Callers check that "conditions" is defined first. An evaluation failure is logged and counts
    // as not holding.
    if (!Attempt([&] { holds = conditions_.Evaluate(*owner.get_node("conditions")); }, message)) {
        Error(boost::format("ERROR: Rule #%d %s failed: %s") % ruleId % what % message);
        return false;
    }
    return holds;
}

bool RuleManager::IsDeferrable(const json_object_node& action) const
{
    const auto type = action.find("type");
    // An action without a string "type" is not deferrable.
    return type != action.end() && type->second->is_string() && actions_.Deferrable(type->second->as_string());
}
