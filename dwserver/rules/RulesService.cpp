/*
 * Hosts the rule store as a service: REST commands list, replace, reset, update and run rules, the
 * settings file carries the rule text, and a registry collects the trigger, condition and action
 * handlers from this and other services. The commands reach RuleManager through OnList, OnRun and
 * OnSetRules. Rules that run other rules come back in through the IRuleSite methods at the end.
 * The call order matters: the parameters are read first, the rules start once, and on close the
 * loop poster shuts before the store and the handlers.
 */
#include "dwserver/rules/RulesService.h"

#include <vector>

#include <boost/algorithm/string/trim.hpp>

#include "common/Log.h"
#include "common/Utilities.h"
#include "common/xml/Xml.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/http/Javascript.h"
#include "dwserver/rules/DateTimeTrigger.h"
#include "dwserver/rules/DaylightTrigger.h"
#include "dwserver/rules/EmailAction.h"
#include "dwserver/rules/RuleAction.h"
#include "dwserver/rules/TimeCondition.h"
#include "dwserver/rules/WeekdayCondition.h"

namespace {
// "1, 4,7" -> 1 4 7; a piece that is no number throws FormatException.
std::vector<int> ParseIds(const std::string& text)
{
    std::vector<std::string> pieces;
    Utilities::Split(text, ',', pieces);
    std::vector<int> ids;
    // Every piece is parsed before the caller uses any id, so one bad piece throws and, in OnRun,
    // no rule runs at all.
    for (const std::string& piece : pieces) ids.push_back(Javascript::ParseNumber(boost::algorithm::trim_copy(piece)));
    return ids;
}

// A listing shows no mail password: each one as the mask that, posted back, keeps it.
std::string WithoutPasswords(const std::string& listing)
{
    // Text with no "password" is returned unchanged, skipping a parse and an indented re-save;
    // otherwise it is parsed as an array and written out again.
    if (listing.find("\"password\"") == std::string::npos) return listing;
    json_node_ptr rules = json_load(listing);
    for (const json_node_ptr& rule : rules->as_array())
        if (rule && rule->is_object()) EmailAction::MaskPasswords(rule->as_object());
    return json_save(rules, true);
}

std::string Content(const ParameterMap& parameters)
{
    const auto found = parameters.find("content");
    // A missing content parameter gives the empty string, which SetRules receives like any other
    // text.
    return found == parameters.end() ? std::string() : found->second;
}
}

std::shared_ptr<IService> CreateRulesService(IServiceHost& host) { return std::make_shared<RulesService>(host); }

// rules_ is built from the three managers, which the header declares before it, so they are
// constructed first.
RulesService::RulesService(IServiceHost& host)
    : ServiceBase<RulesService>(host),
      loop_(host),
      triggers_(*this),
      conditions_(*this),
      actions_(*this),
      rules_(*this, triggers_, conditions_, actions_)
{
}

void RulesService::InitializeHandlers()
{
    // "id=default" makes a bare rules/list return the summaries rather than the full rules.
    RestCommand("rules/list", "id=default", Get, [](RulesService& s, ParameterMap& p, std::ostream& o) {
        return s.OnList(p, o);
    });
    // Changing or running rules is for administrators; listing them is not.
    RestCommand("rules/replace", "", Post, [](RulesService& s, ParameterMap& p, std::ostream& o) {
        return s.OnSetRules(RuleManager::Replace, p, o);
    }, true);
    RestCommand("rules/reset", "", Post, [](RulesService& s, ParameterMap& p, std::ostream& o) {
        return s.OnSetRules(RuleManager::Reset, p, o);
    }, true);
    RestCommand("rules/run", "id", Get, [](RulesService& s, ParameterMap& p, std::ostream& o) {
        return s.OnRun(p, o);
    }, true);
    RestCommand("rules/update", "", Post, [](RulesService& s, ParameterMap& p, std::ostream& o) {
        return s.OnSetRules(RuleManager::Update, p, o);
    }, true);

    // The built-in handlers; the mail action gets the loop poster, so its finished work is posted
    // to the service loop.
    Action(std::make_shared<RuleAction>());
    Action(std::make_shared<EmailAction>(mailer_, std::string(), loop_.AsPost()));
    Condition(std::make_shared<TimeCondition>());
    Condition(std::make_shared<WeekdayCondition>());
    Trigger(std::make_shared<DateTimeTrigger>());
    Trigger(std::make_shared<DaylightTrigger>(sun_));
}

void RulesService::Initialize(ParameterMap& parameters)
{
    // The host parameters are read first; a Latitude or Longitude that is no number, or lies out
    // of range, throws from SunTimes::FromParameters.
    mailer_ = parameters["Mailer"];
    sun_ = SunTimes::FromParameters(parameters);
    ServiceBase<RulesService>::Initialize(parameters);
    rules_.Initialize();
    triggers_.Handlers().Initialize();
    conditions_.Handlers().Initialize();
    actions_.Handlers().Initialize();
}

void RulesService::Loaded(ParameterMap& parameters)
{
    ServiceBase<RulesService>::Loaded(parameters);
    // Load already started the rules when a settings file exists; the check keeps Start from
    // running twice.
    if (!rules_.Started()) rules_.Start();
}

void RulesService::Close()
{
    // The poster closes first, so mail work that finishes on its own thread stops reaching the
    // loop before the store empties; the handlers then close in the reverse of their
    // initialization order.
    loop_.Close();
    rules_.Close();
    ServiceBase<RulesService>::Close();
    actions_.Handlers().Close();
    conditions_.Handlers().Close();
    triggers_.Handlers().Close();
}

void RulesService::Load(Xml::XmlDocument& document)
{
    const Xml::XmlNode node = document.SelectSingleNode("/Settings/Rules");
    if (!node.Empty()) {
        // Bad rule text is logged and left out; the rest of the settings still loads.
        try {
            // Only Exception is caught; Start below runs whether or not the text loaded, and also
            // when the settings hold no Rules node.
            rules_.SetRules(node.Value(), RuleManager::Load);
        } catch (const Exception& e) {
            Log::Write(Log::Error, "ERROR: Rules not loaded: " + e.Message());
        }
    }
    rules_.Start();
}

void RulesService::Save(Xml::XmlWriter& writer)
{
    if (rules_.Empty()) return;
    writer.WriteStartElement("Rules");
    // The leading CR LF puts the JSON on its own line inside the CDATA section.
    writer.WriteCData("\r\n" + rules_.GetAllRules());
    writer.WriteEndElement();
}

bool RulesService::OnList(ParameterMap& parameters, std::ostream& output)
{
    const std::string id = parameters["id"];
    Utilities::SetConsoleColor(11);
    // "default" lists the summaries, "*" every rule, and anything else a comma-separated id list;
    // only the full listings go through the password mask.
    if (id == "default")
        output << rules_.GetRuleInfo();
    else if (id == "*")
        output << WithoutPasswords(rules_.GetAllRules());
    else
        output << WithoutPasswords(rules_.GetRules(ParseIds(id)));
    Utilities::SetConsoleColor(7);
    return true;
}

bool RulesService::OnRun(ParameterMap& parameters, std::ostream& output)
{
    // force is true here, so an inactive rule still runs when it is asked for by id.
    for (int id : ParseIds(parameters["id"])) rules_.RunRule(id, true);
    return false;
}

bool RulesService::OnSetRules(RuleManager::Mode mode, ParameterMap& parameters, std::ostream& output)
{
    output << rules_.SetRules(Content(parameters), mode);
    return true;
}

void RulesService::AddAction(std::shared_ptr<ActionBase> action) { actions_.Handlers().AddHandler(action); }
void RulesService::AddCondition(std::shared_ptr<ConditionBase> condition) { conditions_.Handlers().AddHandler(condition); }
void RulesService::AddTrigger(std::shared_ptr<TriggerBase> trigger) { triggers_.Handlers().AddHandler(trigger); }
void RulesService::RemoveAction(std::shared_ptr<ActionBase> action) { actions_.Handlers().RemoveHandler(action); }
void RulesService::RemoveCondition(std::shared_ptr<ConditionBase> condition)
{
    conditions_.Handlers().RemoveHandler(condition);
}
void RulesService::RemoveTrigger(std::shared_ptr<TriggerBase> trigger) { triggers_.Handlers().RemoveHandler(trigger); }

std::shared_ptr<IService> RulesService::GetService(const std::string& key) { return host.GetService(key); }
bool RulesService::IsRuleDefined(int id) { return rules_.IsRuleDefined(id); }
void RulesService::RunAction(int ruleId, int actionIndex, ActionContext context)
{
    rules_.RunAction(ruleId, actionIndex, context);
}
// A rule run by another rule's action is not forced, so an inactive target does not run.
void RulesService::RunRule(int id) { rules_.RunRule(id, false); }
