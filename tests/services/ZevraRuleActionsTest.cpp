// The "zevra/device" and "zevra/group" rule actions over the real device network
// (commands end as a scripted command layer says), with their delays and durations
// woken by a recording alarm service on a manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/json/json.h"
#include "dwserver/services/rulehandlers/ZevraDeviceAction.h"
#include "dwserver/services/rulehandlers/ZevraGroupAction.h"
#include "tests/services/ZevraHub.h"
#include "tests/support/RuleFakes.h"

using namespace servicetest;
using rulestest::FakeRuleSite;

namespace {
// CONSTANT_Trx is where group commands are sent, as the group test checks.
constexpr int Trx = ZevraHub::CONSTANT_Trx;
constexpr int Lamp = ZevraHub::CONSTANT_Lamp;
constexpr int Switch = ZevraHub::CONSTANT_Switch;
using Strings = std::vector<std::string>;

json_object_ptr Object(const std::string& text) { return std::static_pointer_cast<json_object_node>(json_load(text)); }

// Actions run on a fake rule site whose alarms fire only when Advance moves the manual clock.
class RuleActionsTest : public ::testing::Test {
protected:
    RuleActionsTest()
    {
        // Installed before anything runs, so delays and durations are measured on the manual
        // clock; the old clock is kept for the destructor.
        previousClock_ = Clock::Install(clock_);
        hub_.AddDevice(Lamp, DimmerIdentity(), "Lamp");
        hub_.AddDevice(Switch, SwitchIdentity(), "Fan");
        // Both actions share one site and are initialized before any test runs them.
        for (DeferrableActionBase* action : {static_cast<DeferrableActionBase*>(device_.get()),
                                             static_cast<DeferrableActionBase*>(group_.get())}) {
            action->SetSite(&site_);
            action->Initialize();
        }
        // The device action is the default handler; Start replaces it for each run.
        site_.handler = device_.get();
    }
    ~RuleActionsTest() override
    {
        // The actions are closed while the hub and network they use still exist, and the clock is
        // restored only afterwards.
        device_->Close();
        group_->Close();
        Clock::Install(previousClock_);
    }

    // Runs the first action of rule 1 (made from actionsText) as a rule would.
    void Start(const std::string& actionsText, ActionBase& handler)
    {
        site_.handler = &handler;
        // Rule 1 is built from the JSON action list, and the action run is its first entry.
        json_object_node& rule = site_.AddRule(1, actionsText);
        // Earlier commands are cleared so that TakeSent sees only what this run sends.
        hub_.Layer().calls.clear();
        // Default is the run option used for every start here.
        handler.Run(rule, site_.Action(1, 0), Default);
    }

    // Moves the clock on and wakes what is due; then what was sent and asked meanwhile.
    void Advance(int seconds)
    {
        clock_->Advance(boost::posix_time::seconds(seconds));
        // Only alarms due at the new clock time fire.
        site_.alarms->FireDue();
    }
    Strings TakeSent(int address)
    {
        // Returns the command names sent to one address since the last clear, then clears them.
        Strings sent = hub_.Layer().Commands(address);
        hub_.Layer().calls.clear();
        return sent;
    }
    Strings TakeLog()
    {
        Strings log = site_.log;
        site_.log.clear();
        return log;
    }

    ZevraHub hub_;
    FakeRuleSite site_;
    // The manual clock starts at a fixed time, so due times are the same on every run.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(
        boost::posix_time::ptime(boost::gregorian::date(2024, 3, 15), boost::posix_time::time_duration(10, 20, 30)));
    std::shared_ptr<IClock> previousClock_;
    std::shared_ptr<ZevraDeviceAction> device_ = std::make_shared<ZevraDeviceAction>(hub_.Network());
    // The group action is given the Zevra service's groups, so the groups it sees are those
    // created through the REST service.
    std::shared_ptr<ZevraGroupAction> group_ = std::make_shared<ZevraGroupAction>(hub_.Network(), hub_.Service().Groups());
};

// ---- validation ----------------------------------------------------------------------

TEST_F(RuleActionsTest, DeviceActionValidationSetsTheErrorOfTheFirstFailedCheck)
{
    // Every link input except LinkData3, so cases can add it or leave it out.
    const std::string writeLink =
        R"("command":"WriteLink","LinkIndex":1,"LinkGroup":2,"LinkAddress":3,"LinkType":1,"LinkData1":4,"LinkData2":5)";
    // Each case's expectation is read from the table. Delay and duration must be numbers and must
    // fit the command. The command must be valid for the device type, and its required inputs must
    // be numbers. An absent device or command gives 7, and an unknown device gives 6.
    struct Case {
        std::string action;
        int error;  // 0: valid
    } cases[] = {
        {R"({"device":"2A.10.01","command":"On"})", 0},
        {R"({"device":"2a1001","command":"off","duration":10})", 0},
        {R"({"device":"1A.2B.3C","command":"On","OnLevel":128})", 0},
        {R"({"device":"1A.2B.3C","command":"Beep","duration":0.5})", 0},  // the integer part counts
        {R"({"device":"1A.2B.3C",)" + writeLink + R"(,"LinkData3":6})", 0},
        {R"({"device":"2A.10.01","command":"On","delay":"soon"})", 5},
        {R"({"device":"2A.10.01","command":"On","duration":"long"})", 5},
        {R"({"command":"On"})", 7},
        {R"({"device":"2A.10.01"})", 7},
        {R"({"device":"fan","command":"On"})", 5},
        {R"({"device":"0A.0B.0C","command":"On"})", 6},
        {R"({"device":"2A.10.01","command":"Fly"})", 5},
        {R"({"device":"2A.10.01","command":"Dim"})", 5},  // a dimmer's command, not a switch's
        {R"({"device":"1A.2B.3C","command":"Beep","duration":10})", 5},
        {R"({"device":"1A.2B.3C","command":"On"})", 5},  // its input OnLevel is missing
        {R"({"device":"1A.2B.3C","command":"On","OnLevel":"high"})", 5},
        {R"({"device":"1A.2B.3C",)" + writeLink + "}", 5},
        {R"({"device":"1A.2B.3C",)" + writeLink + R"(,"LinkData3":"6"})", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        json_object_ptr action = Object(c.action);
        EXPECT_EQ(c.error == 0, device_->Validate(*action));
        // "error" must exist exactly when validation fails.
        EXPECT_EQ(c.error != 0, action->is_defined("error"));
        if (c.error != 0) {
            EXPECT_EQ(c.error, action->get_number("error"));
        }
    }
}

TEST_F(RuleActionsTest, GroupActionValidationSetsTheErrorOfTheFirstFailedCheck)
{
    // Creates group 2 with one member, so group 2 exists and group 9 does not.
    ASSERT_EQ("{\"group\":2}", hub_.Post("/zevra/group", R"({"members":[{"device":"2A.10.01"}]})").body);
    struct Case {
        const char* action;
        int error;
    } cases[] = {
        {R"({"group":2,"command":"GroupOn"})", 0},
        {R"({"group":2,"command":"groupon","duration":60})", 0},
        {R"({"group":2.9,"command":"GroupStopDimming"})", 0},
        {R"({"group":2,"command":"GROUPFASTOFF","duration":5})", 0},
        {R"({"group":2,"command":"GroupOn","delay":"x"})", 5},
        {R"({"command":"GroupOn"})", 7},
        {R"({"group":2})", 7},
        {R"({"group":9,"command":"GroupOn"})", 5},
        {R"({"group":2,"command":"On"})", 5},
        {R"({"group":2,"command":"GroupDim","duration":5})", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        json_object_ptr action = Object(c.action);
        EXPECT_EQ(c.error == 0, group_->Validate(*action));
        if (c.error != 0) {
            EXPECT_EQ(c.error, action->get_number("error"));
        }
    }
}

// ---- running -------------------------------------------------------------------------

TEST_F(RuleActionsTest, DeviceCommandsGetTheActionsNumbersAsInputs)
{
    // The command name is matched without case, and inputs are sent under the template's names.
    Start(R"([{"type":"zevra/device","device":"1A.2B.3C","command":"on","OnLevel":128.7,"Note":"x"}])", *device_);
    const auto* sent = hub_.Layer().LastSent(Lamp, "On");
    ASSERT_NE(nullptr, sent);
    // 128.7 reaches the device as 128, so the fractional part is dropped.
    EXPECT_EQ(128, sent->input.Value("OnLevel"));
    // Fields that are not template inputs, and the action's own keys, are not sent.
    EXPECT_FALSE(sent->input.ContainsKey("Note"));
    EXPECT_FALSE(sent->input.ContainsKey("type"));
    EXPECT_EQ((Strings{"action 1#1 Continue"}), TakeLog());
}

// Each stage is (seconds the clock moves on, commands the switch got, what the
// action asked of the rule site); the first stage is the run itself.
TEST_F(RuleActionsTest, DelaysAndDurationsRunTheirStagesAndThenContinueTheSequence)
{
    // advance is the seconds added before the stage is checked; 0 checks the run itself.
    struct Stage {
        int advance;
        Strings sent;
        Strings log;
    };
    struct Case {
        const char* extra;
        std::vector<Stage> stages;
    } cases[] = {
        {"", {{0, {"On"}, {"action 1#1 Continue"}}}},
        {R"(,"delay":10)", {{0, {}, {}}, {9, {}, {}}, {1, {"On"}, {"action 1#0 Delay", "action 1#1 Continue"}}}},
        {R"(,"duration":300)",
         {{0, {"On"}, {}}, {299, {}, {}}, {1, {"Off"}, {"action 1#0 Duration", "action 1#1 Continue"}}}},
        {R"(,"delay":60,"duration":60)",
         {{0, {}, {}},
          {60, {"On"}, {"action 1#0 Delay"}},
          {60, {"Off"}, {"action 1#0 Duration", "action 1#1 Continue"}}}},
        {R"(,"delay":-5,"duration":0)", {{0, {"On"}, {"action 1#1 Continue"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        // Rule 2 follows, so Continue shows that the sequence moved on.
        Start(std::string(R"([{"type":"zevra/device","device":"2A.10.01","command":"On")") + c.extra +
                  R"(},{"type":"rule","id":2}])",
              *device_);
        for (const Stage& stage : c.stages) {
            SCOPED_TRACE(stage.advance);
            Advance(stage.advance);
            EXPECT_EQ(stage.sent, TakeSent(Switch));
            EXPECT_EQ(stage.log, TakeLog());
        }
        // Every case must leave no alarm behind.
        EXPECT_TRUE(site_.alarms->alarms.empty());
    }
}

TEST_F(RuleActionsTest, ADurationOfAnotherCommandSendsNoOpposite)
{
    // Valid only without a duration; a stored rule may still hold one.
    Start(R"([{"type":"zevra/device","device":"2A.10.01","command":"StatusRequest","duration":5}])", *device_);
    // StatusRequest is sent neither at the start nor when the duration ends, but the sequence
    // still waits and continues.
    EXPECT_EQ(Strings{}, TakeSent(Switch)) << "the start runs only switching commands";
    Advance(5);
    EXPECT_EQ(Strings{}, TakeSent(Switch));
    EXPECT_EQ((Strings{"action 1#0 Duration", "action 1#1 Continue"}), TakeLog());
}

TEST_F(RuleActionsTest, RunningTheRuleAgainDropsItsPendingStages)
{
    Start(R"([{"type":"zevra/device","device":"2A.10.01","command":"On","duration":300}])", *device_);
    Advance(200);
    // The rule manager resets the rule's deferred actions before it runs it again.
    device_->ResetRule(1);
    device_->Run(*site_.rules[1], site_.Action(1, 0), Default);
    // One On from the first run and one from the second.
    EXPECT_EQ((Strings{"On", "On"}), TakeSent(Switch));
    Advance(100);  // the first Off would be due now
    EXPECT_EQ(Strings{}, TakeSent(Switch));
    EXPECT_EQ(Strings{}, TakeLog());
    // 200 + 300 = 500 seconds after the start, which is when the second run's duration ends.
    Advance(200);
    EXPECT_EQ(Strings{"Off"}, TakeSent(Switch));
}

TEST_F(RuleActionsTest, AnAlarmRunsExactlyTheStagesOfItsTime)
{
    // Rules 1 and 2 share a due time 10 seconds ahead; rule 3 is due at 20 seconds.
    json_object_node& first = site_.AddRule(1, R"([{"type":"zevra/device","device":"2A.10.01","command":"On","delay":10}])");
    json_object_node& second = site_.AddRule(2, R"([{"type":"zevra/device","device":"2A.10.01","command":"Off","delay":10}])");
    json_object_node& third = site_.AddRule(3, R"([{"type":"zevra/device","device":"2A.10.01","command":"FastOn","delay":20}])");
    device_->Run(first, site_.Action(1, 0), Default);
    device_->Run(second, site_.Action(2, 0), Default);
    device_->Run(third, site_.Action(3, 0), Default);
    // The first alarm key, which the test treats as the 10-second due time.
    const DateTime due = site_.alarms->alarms.begin()->first;
    // The alarm name lists the rules due at that time; a time with none shows "(none)", and a
    // default DateTime gives the bare name.
    EXPECT_EQ("DeferrableActionBase, rules: 1, 2", device_->GetAlarmName(due));
    EXPECT_EQ("DeferrableActionBase, rules: (none)", device_->GetAlarmName(due.AddSeconds(1)));
    EXPECT_EQ("DeferrableActionBase", device_->GetAlarmName(DateTime()));

    Advance(10);
    // Stages due at the same time run in the order they were scheduled, and each one continues its
    // own rule.
    EXPECT_EQ((Strings{"On", "Off"}), TakeSent(Switch)) << "in the order they were scheduled";
    EXPECT_EQ((Strings{"action 1#0 Delay", "action 1#1 Continue", "action 2#0 Delay", "action 2#1 Continue"}), TakeLog());
    Advance(10);
    EXPECT_EQ(Strings{"FastOn"}, TakeSent(Switch));
}

TEST_F(RuleActionsTest, CloseDropsEveryStageAndAlarm)
{
    Start(R"([{"type":"zevra/device","device":"2A.10.01","command":"On","delay":10}])", *device_);
    // The site's clear counter before Close, so the check below counts only the clear that Close
    // makes.
    const int clears = site_.alarms->clears;
    device_->Close();
    EXPECT_TRUE(site_.alarms->alarms.empty());
    EXPECT_EQ(clears + 1, site_.alarms->clears);
    Advance(10);
    EXPECT_EQ(Strings{}, TakeSent(Switch));
    EXPECT_EQ(Strings{}, TakeLog());
}

// An action object that is not among its rule's actions is neither scheduled nor allowed to
// continue the rule.
TEST_F(RuleActionsTest, AnActionNoLongerInItsRuleIsNotScheduled)
{
    json_object_node& rule = site_.AddRule(1, R"([{"type":"zevra/device","device":"2A.10.01","command":"On"}])");
    json_object_ptr stray = Object(R"({"type":"zevra/device","device":"2A.10.01","command":"On","delay":10})");
    device_->Run(rule, *stray, Default);
    EXPECT_TRUE(site_.alarms->alarms.empty());
    // Nor does an immediate one continue a sequence it is not part of.
    stray->remove("delay");
    device_->Run(rule, *stray, Default);
    EXPECT_EQ(Strings{"On"}, TakeSent(Switch));
    EXPECT_EQ(Strings{}, TakeLog());
}

TEST_F(RuleActionsTest, ALineFailureIsNoErrorButAMissingDeviceIs)
{
    // The switch fails On on the line, yet the run still continues rule 1.
    hub_.Layer().Fail(Switch, "On");
    Start(R"([{"type":"zevra/device","device":"2A.10.01","command":"On"}])", *device_);
    EXPECT_EQ(Strings{"On"}, TakeSent(Switch));
    EXPECT_EQ((Strings{"action 1#1 Continue"}), TakeLog());

    // An unknown device throws from Run, and no stage is logged.
    EXPECT_THROW(Start(R"([{"type":"zevra/device","device":"0A.0B.0C","command":"On"}])", *device_), KeyNotFoundException);
    EXPECT_EQ(Strings{}, TakeLog()) << "a failed stage ends the sequence";
}

// Group commands go to the modem address, and after the duration the opposite goes out with the
// same LinkGroup; commands without an opposite send nothing more.
TEST_F(RuleActionsTest, GroupCommandsGoToTheModemAndTheirDurationEndsWithTheOpposite)
{
    struct Case {
        const char* command;
        const char* sent;
        const char* opposite;  // null: none
    } cases[] = {
        {"groupon", "GroupOn", "GroupOff"},
        {"GroupOff", "GroupOff", "GroupOn"},
        {"GroupFastOn", "GroupFastOn", "GroupFastOff"},
        {"GroupFastOff", "GroupFastOff", "GroupFastOn"},
        {"GroupBrighten", "GroupBrighten", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Rule 1 is rebuilt for each case, with a 30-second duration.
        Start(std::string(R"([{"type":"zevra/group","group":2,"duration":30,"command":")") + c.command + "\"}]", *group_);
        ASSERT_EQ(Strings{c.sent}, TakeSent(Trx));
        Advance(30);
        // Read without clearing first, so the LinkGroup check below can still find the opposite.
        const Strings sent = hub_.Layer().Commands(Trx);
        EXPECT_EQ(c.opposite ? Strings{c.opposite} : Strings{}, sent);
        if (c.opposite) {
            EXPECT_EQ(2, hub_.Layer().LastSent(Trx, c.opposite)->input.Value("LinkGroup"));
        }
        // Clears the modem's commands before the next case.
        TakeSent(Trx);
        EXPECT_EQ((Strings{"action 1#0 Duration", "action 1#1 Continue"}), TakeLog());
    }
}

// Input of any case maps to the canonical name. Each action knows only its own opposites, and an
// empty string means it has none.
TEST_F(RuleActionsTest, OppositeCommandsAreCanonical)
{
    struct Case {
        const char* command;
        const char* device;
        const char* group;
    } cases[] = {{"on", "Off", ""},          {"OFF", "On", ""},        {"fastOn", "FastOff", ""},
                 {"FastOff", "FastOn", ""},  {"Dim", "", ""},          {"groupOn", "", "GroupOff"},
                 {"GroupOff", "", "GroupOn"}, {"groupfaston", "", "GroupFastOff"},
                 {"GroupFastOff", "", "GroupFastOn"}, {"GroupDim", "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.device, ZevraDeviceAction::OppositeCommand(c.command)) << c.command;
        EXPECT_EQ(c.group, ZevraGroupAction::OppositeCommand(c.command)) << c.command;
    }
}
}
