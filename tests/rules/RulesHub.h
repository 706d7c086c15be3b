#pragma once
// A hub for the rules tests: the service host with the accounts, the REST service, a
// fake alarm service, test handlers that record what the rules do, and the rules
// service. The process clock is a manual one that only the test moves; the alarm
// service's alarms come due as the test advances it.
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/Clock.h"
#include "common/json/json.h"
#include "dwserver/host/Credentials.h"
#include "dwserver/host/IAlarmService.h"
#include "tests/support/FakeAlarmService.h"
#include "dwserver/host/ServiceHost.h"
#include "dwserver/rules/IDeferrableAction.h"
#include "dwserver/rules/RulesService.h"

namespace rulestest {

using boost::posix_time::ptime;

// 2024-03-15 (a Friday) at the given time of day.
ptime At(int hour, int minute = 0, int second = 0, int day = 15);

// Shared record of what the test handlers did, in order.
using Journal = std::vector<std::string>;

// "record": notes "rule:name:context"; "fail": true makes it throw.
class RecordingAction : public ActionBase {
public:
    explicit RecordingAction(Journal& journal) : journal_(journal) {}
    const char* Key() override { return "record"; }
    void Run(json_object_node& rule, json_object_node& action, ActionContext context) override;
    bool Validate(json_object_node& action) override { return !action.is_defined("invalid"); }

private:
    Journal& journal_;
};

// "switch": "on" now, "off" when the test ends the duration, then the rest of the
// sequence, as a device action with a duration does.
class DurationAction : public ActionBase, public IDeferrableAction {
public:
    explicit DurationAction(Journal& journal) : journal_(journal) {}
    const char* Key() override { return "switch"; }
    void Run(json_object_node& rule, json_object_node& action, ActionContext context) override;
    bool Validate(json_object_node& action) override { return true; }
    void ResetRule(int ruleId) override;

    // Every pending duration ends now.
    void EndDurations();
    std::size_t Pending() const { return pending_.size(); }

private:
    Journal& journal_;
    std::vector<std::pair<int, int>> pending_;  // rule id, action index
};

// "manual": arms nothing; notes "enable <id>" and "disable <id>"; "broken": true throws.
class RecordingTrigger : public TriggerBase {
public:
    explicit RecordingTrigger(Journal& journal) : journal_(journal) {}
    const char* Key() override { return "manual"; }
    bool Disable(json_object_node& rule, json_object_node& trigger) override;
    bool Enable(json_object_node& rule, json_object_node& trigger) override;
    bool Validate(json_object_node& trigger) override { return true; }

private:
    Journal& journal_;
};

struct Reply {
    bool handled = false;
    std::string body;
    json_node_ptr Json() const;
    // The "error" entry of a default reply, empty when there is none.
    std::string Error() const;
};

// The administrator of a settings file without accounts.
Credentials Admin();

class RulesHub {
public:
    // settings: the settings file's text; empty: no settings file at all.
    // parameters: host parameters set before the services start.
    explicit RulesHub(const std::string& settings = "<Settings />", const ptime& start = At(17),
                      const ParameterMap& parameters = {});
    ~RulesHub();

    Reply Get(const std::string& target, const Credentials& credentials = Admin());
    Reply Post(const std::string& target, const std::string& body, const Credentials& credentials = Admin());
    // rules/reset with the text, as the administrator; the reply's body.
    std::string Reset(const std::string& text);
    // rules/list?id=*, read back.
    json_array_node& AllRules();
    json_object_node& Rule(int id);

    void AdvanceTo(const ptime& target) { alarms_->AdvanceTo(target, *clock_); }
    std::string Log() const { return log_.str(); }
    // The alarm client of the "datetime" trigger.
    IAlarmClient& DateTimeClient();
    // The alarm client of the "daylight" trigger.
    IAlarmClient& DaylightClient();

    ServiceHost& Host() { return *host_; }
    RulesService& Service() { return *rules_; }
    FakeAlarmService& Alarms() { return *alarms_; }
    ManualClock& Clock() { return *clock_; }

    Journal journal;
    std::shared_ptr<DurationAction> durations = std::make_shared<DurationAction>(journal);

private:
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<IClock> previousClock_;
    std::ostringstream log_;
    std::shared_ptr<FakeAlarmService> alarms_ = std::make_shared<FakeAlarmService>();
    std::shared_ptr<RulesService> rules_;
    std::unique_ptr<ServiceHost> host_;
    json_node_ptr listed_;
};

}
