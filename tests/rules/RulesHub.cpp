/*
 * Builds the rules test hub: a ServiceHost of five services, started over a manual clock with the
 * log captured in a string stream. The five are the fake alarms, REST, accounts, a service
 * registering the recording handlers, and the rules service. Requests go through the REST
 * service's OnRequest with an admin login by default, and answers are read back as JSON. The
 * recording handlers append to the hub's journal. DurationAction holds (rule, action index) pairs
 * until the test ends them, then calls back through the rule site to resume the sequence.
 */
#include "tests/rules/RulesHub.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/Log.h"
#include "dwserver/host/IHttpRequestProcessor.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/host/ServiceBase.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/rules/RuleJson.h"
#include "tests/support/TestEnvironment.h"

namespace rulestest {

namespace {
// Offers the test handlers to the rules service, as the Zevra service offers its own.
class TestHandlerService : public ServiceBase<TestHandlerService> {
public:
    // The hub owns both the journal and the host, and journal is declared before host_, so the
    // journal outlives this service.
    TestHandlerService(IServiceHost& host, RulesHub& hub, Journal& journal)
        : ServiceBase<TestHandlerService>(host), hub_(hub), journal_(journal)
    {
    }
    const char* DependsOn() override { return "Rest Rules"; }
    const char* Key() override { return "TestHandlers"; }
    // The switch handler is the hub's own durations instance, so tests can read and end its
    // pending stages directly.
    void InitializeHandlers() override
    {
        Action(std::make_shared<RecordingAction>(journal_));
        Action(hub_.durations);
        Trigger(std::make_shared<RecordingTrigger>(journal_));
    }

private:
    RulesHub& hub_;
    Journal& journal_;
};

// Any context other than the three named ones prints "Continue".
const char* ContextName(ActionContext context)
{
    switch (context) {
    case Default: return "Default";
    case Delay: return "Delay";
    case Duration: return "Duration";
    default: return "Continue";
    }
}

// Finds the action by pointer identity in the rule's actions array, giving -1 when it is not
// there.
int IndexOf(json_object_node& rule, json_object_node& action)
{
    int index = 0;
    for (const json_node_ptr& element : rule.get_array("actions")) {
        if (element.get() == &action) return index;
        ++index;
    }
    return -1;
}
}

ptime At(int hour, int minute, int second, int day)
{
    return ptime(boost::gregorian::date(2024, 3, day), boost::posix_time::time_duration(hour, minute, second));
}

// The entry is written before the throw, so a failing action still shows in the journal.
void RecordingAction::Run(json_object_node& rule, json_object_node& action, ActionContext context)
{
    const std::string name = action.is_defined("name") ? action.get_string("name") : std::string();
    journal_.push_back(std::to_string(RuleJson::GetInteger(rule, "id")) + ":" + name + ":" + ContextName(context));
    if (action.is_defined("fail")) throw InvalidOperationException("broken");
}

// Outside the Duration context, it notes "on" and remembers where it stands, so the sequence stops
// here. When EndDurations calls back, it notes "off" and resumes at the next index. Example: for
// actions [a, switch, b] the switch is index 1, so b at 2 runs next.
void DurationAction::Run(json_object_node& rule, json_object_node& action, ActionContext context)
{
    const int ruleId = RuleJson::GetInteger(rule, "id");
    const int index = IndexOf(rule, action);
    if (context == Duration) {
        journal_.push_back(std::to_string(ruleId) + ":off");
        RuleSite().RunAction(ruleId, index + 1, Continue);
        return;
    }
    journal_.push_back(std::to_string(ruleId) + ":on");
    pending_.emplace_back(ruleId, index);
}

// Drops every pending stage of the rule by erase-remove, leaving other rules' stages in order.
void DurationAction::ResetRule(int ruleId)
{
    journal_.push_back("reset " + std::to_string(ruleId));
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [ruleId](const std::pair<int, int>& entry) { return entry.first == ruleId; }),
                   pending_.end());
}

// The list is moved out first, so a switch that a resumed sequence reaches adds to the fresh list
// and waits for the next call. A moved-from vector is only valid but unspecified, hence the clear.
void DurationAction::EndDurations()
{
    const auto pending = std::move(pending_);
    pending_.clear();
    for (const auto& entry : pending) RuleSite().RunAction(entry.first, entry.second, Duration);
}

// The throw comes before the note, so a broken trigger leaves no "enable" entry.
bool RecordingTrigger::Enable(json_object_node& rule, json_object_node& trigger)
{
    if (trigger.is_defined("broken")) throw FormatException("cannot arm");
    journal_.push_back("enable " + std::to_string(RuleJson::GetInteger(rule, "id")));
    return true;
}

bool RecordingTrigger::Disable(json_object_node& rule, json_object_node& trigger)
{
    journal_.push_back("disable " + std::to_string(RuleJson::GetInteger(rule, "id")));
    return true;
}

// A body that does not parse fails the test and yields an empty array, so callers can carry on.
json_node_ptr Reply::Json() const
{
    try {
        return json_load(body);
    } catch (const json_exception& e) {
        ADD_FAILURE() << "not JSON (" << e.what() << "): " << body;
        return json_create_array();
    }
}

// Arrays and objects without "error" both give an empty string.
std::string Reply::Error() const
{
    const json_node_ptr node = Json();
    if (!node->is_object() || !node->as_object().is_defined("error")) return std::string();
    return node->as_object().get_string("error");
}

Credentials Admin() { return Credentials{"admin", "#qwzkta7391"}; }

// clock_ is declared before previousClock_, so the manual clock exists when Install swaps it in.
// The alarm factory hands the host the prebuilt alarms_, and the rules factory keeps the service
// in rules_. Extra parameters are applied after the defaults and can override them. The settings
// file is written only for non-empty text, all before Initialize starts the services.
RulesHub::RulesHub(const std::string& settings, const ptime& start, const ParameterMap& extra)
    : clock_(std::make_shared<ManualClock>(start)), previousClock_(::Clock::Install(clock_))
{
    Log::SetConsoleStream(&log_);
    std::vector<ServiceFactory> factories = {
        [this](IServiceHost&) { return std::static_pointer_cast<IService>(alarms_); },
        CreateRestService,
        CreateAuthService,
        [this](IServiceHost& host) {
            return std::static_pointer_cast<IService>(std::make_shared<TestHandlerService>(host, *this, journal));
        },
        [this](IServiceHost& host) {
            rules_ = std::make_shared<RulesService>(host);
            return std::static_pointer_cast<IService>(rules_);
        }};
    host_ = std::make_unique<ServiceHost>(factories);
    ParameterMap& parameters = host_->Parameters();
    parameters["Connection"] = "";
    parameters["SettingsPath"] = "rules-settings.xml";
    for (const auto& entry : extra) parameters[entry.first] = entry.second;
    if (!settings.empty()) TestEnvironment::WriteText("rules-settings.xml", settings);
    host_->Initialize();
}

RulesHub::~RulesHub()
{
    // The host closes while the captured log and manual clock are still installed; only then are
    // the console stream and the previous clock restored.
    host_->Close();
    Log::SetConsoleStream(&std::clog);
    ::Clock::Install(previousClock_);
}

Reply RulesHub::Get(const std::string& target, const Credentials& credentials)
{
    Reply reply;
    std::string output;
    std::string contentType;
    auto& rest = ServiceAs<IHttpRequestProcessor>(host_->GetService("Rest"));
    // No request body is sent, and the content type the service writes is not kept.
    reply.handled = rest.OnRequest("GET", target, std::string(), credentials, contentType, output);
    reply.body = output;
    return reply;
}

Reply RulesHub::Post(const std::string& target, const std::string& body, const Credentials& credentials)
{
    Reply reply;
    std::string output;
    std::string contentType;
    auto& rest = ServiceAs<IHttpRequestProcessor>(host_->GetService("Rest"));
    reply.handled = rest.OnRequest("POST", target, body, credentials, contentType, output);
    reply.body = output;
    return reply;
}

std::string RulesHub::Reset(const std::string& text) { return Post("rules/reset", text).body; }

// The parsed list lives in listed_, so the returned reference stays valid until the next AllRules
// or Rule call replaces it.
json_array_node& RulesHub::AllRules()
{
    listed_ = Get("rules/list?id=*").Json();
    if (!listed_->is_array()) {
        ADD_FAILURE() << "rules/list gave no array";
        listed_ = json_create_array();
    }
    return listed_->as_array();
}

// The match compares ids read with default 0. A missing rule fails the test and returns an empty
// object held in listed_, so the reference stays usable.
json_object_node& RulesHub::Rule(int id)
{
    for (const json_node_ptr& rule : AllRules())
        if (rule->is_object() && RuleJson::GetInteger(rule->as_object(), "id", 0) == id) return rule->as_object();
    ADD_FAILURE() << "no rule #" << id;
    listed_ = json_create_object();
    return listed_->as_object();
}

IAlarmClient& RulesHub::DateTimeClient()
{
    // A dynamic_cast to a reference throws std::bad_cast when the handler is not an IAlarmClient.
    return dynamic_cast<IAlarmClient&>(*rules_->Triggers().Handlers().GetHandler("datetime"));
}

IAlarmClient& RulesHub::DaylightClient()
{
    return dynamic_cast<IAlarmClient&>(*rules_->Triggers().Handlers().GetHandler("daylight"));
}

}
