// The "zevra/device" trigger over the real device network, and how the Zevra service
// offers its rule handlers and feeds device messages to the trigger.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "dwserver/host/IRulesService.h"
#include "dwserver/services/rulehandlers/ZevraDeviceTrigger.h"
#include "tests/services/ZevraHub.h"
#include "tests/support/RuleFakes.h"

using namespace servicetest;
using rulestest::FakeRuleSite;

namespace {
// Both devices are added in the fixture constructor; the test messages use these addresses.
constexpr int Lamp = ZevraHub::CONSTANT_Lamp;
constexpr int Switch = ZevraHub::CONSTANT_Switch;

// The text must parse to an object, because the cast does not check the node kind.
json_object_ptr Object(const std::string& text) { return std::static_pointer_cast<json_object_node>(json_load(text)); }

// A rule holding only its id, which is what Enable and Disable are given here.
json_object_ptr Rule(int id)
{
    json_object_ptr rule = json_create_object();
    rule->set_number("id", id);
    return rule;
}

// The trigger's own fields; the "device" text is passed through unchanged so the tests can vary
// its form.
json_object_ptr Trigger(const std::string& device, const std::string& state)
{
    json_object_ptr trigger = Object("{\"type\":\"zevra/device\"}");
    trigger->set_string("device", device);
    trigger->set_string("state", state);
    return trigger;
}

// The members are built in declaration order and destroyed in reverse. registration_ therefore
// removes the listener from the device list before listener_, trigger_ and the hub go away.
class DeviceTriggerTest : public ::testing::Test {
protected:
    DeviceTriggerTest()
    {
        hub_.AddDevice(Lamp, DimmerIdentity(), "Lamp");
        hub_.AddDevice(Switch, SwitchIdentity(), "Fan");
        // Matched rules log their runs to site_, which Deliver reads back.
        trigger_->SetSite(&site_);
    }

    void Enable(int rule, const std::string& device, const std::string& state)
    {
        // Every pair enabled through this helper is expected to be accepted.
        EXPECT_TRUE(trigger_->Enable(*Rule(rule), *Trigger(device, state)));
    }

    // A device message, and then the jobs it handed to the loop.
    std::vector<std::string> Deliver(int address, const std::string& message)
    {
        // Cleared first, so the returned log holds only what this message caused.
        site_.log.clear();
        // FromAddress is set to the sender, as a received message would carry it.
        hub_.Message(address, message, Properties({{"FromAddress", address}}));
        // The jobs are moved out and the member is cleared, so a job that queues another one while
        // it runs does not run it in this call.
        const auto jobs = std::move(jobs_);
        jobs_.clear();
        for (const auto& job : jobs) job();
        return site_.log;
    }

    ZevraHub hub_;
    FakeRuleSite site_;
    std::vector<std::function<void()>> jobs_;
    // The trigger gets the hub's network and a scheduler that only queues jobs; nothing runs until
    // Deliver or a test runs the queue.
    std::shared_ptr<ZevraDeviceTrigger> trigger_ = std::make_shared<ZevraDeviceTrigger>(
        hub_.Network(), [this](std::function<void()> job) { jobs_.push_back(std::move(job)); });
    // The trigger hears the network directly here; the service's own wiring is tested below.
    struct Listener : Zevra::IZevraDeviceEvents {
        explicit Listener(ZevraDeviceTrigger& trigger) : trigger(trigger) {}
        void OnCommandComplete(Zevra::ZevraCommandResult&) override {}
        void OnCommandFailed(Zevra::ZevraCommandResult&) override {}
        // Only messages are forwarded; command results are of no use to the trigger.
        void OnMessage(Zevra::ZevraMessageResult& result) override { trigger.OnMessage(result); }
        ZevraDeviceTrigger& trigger;
    } listener_{*trigger_};
    // Ties the listener's membership to the fixture's lifetime: added on construction and removed
    // on destruction.
    struct Registration {
        Registration(Zevra::IZevraDeviceList& list, Zevra::IZevraDeviceEvents* listener) : list(list), listener(listener)
        {
            list.AddListener(listener);
        }
        ~Registration() { list.RemoveListener(listener); }
        Zevra::IZevraDeviceList& list;
        Zevra::IZevraDeviceEvents* listener;
    } registration_{hub_.Network().Devices(), &listener_};
};

// Each case's expectation is read from the table. An absent device or state gives 7. An unknown
// device gives 6 and is checked before the state. An address that cannot be read or a state
// outside the list gives 5.
TEST_F(DeviceTriggerTest, ValidationSetsTheErrorOfTheFirstFailedCheck)
{
    struct Case {
        const char* trigger;
        int error;  // 0: valid
    } cases[] = {
        {R"({"device":"1A.2B.3C","state":"On"})", 0},
        {R"({"device":"1a2b3c","state":"Brighten","error":5})", 0},  // lenient address; an old error goes
        {R"({"device":"0x1A2B3C","state":"FastOff"})", 0},
        {R"({"state":"On"})", 7},
        {R"({"device":"1A.2B.3C"})", 7},
        {R"({"device":"lamp","state":"On"})", 5},
        {R"({"device":"0A.0B.0C","state":"On"})", 6},
        {R"({"device":"0A.0B.0C","state":"Sideways"})", 6},  // the device is checked before the state
        {R"({"device":"1A.2B.3C","state":"on"})", 5},        // the state list compares exact case
        {R"({"device":"1A.2B.3C","state":"Sideways"})", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        json_object_ptr trigger = Object(c.trigger);
        // Validate's result must agree with the expected code: true exactly when the case expects
        // 0.
        EXPECT_EQ(c.error == 0, trigger_->Validate(*trigger));
        if (c.error != 0) {
            EXPECT_EQ(c.error, trigger->get_number("error"));
        }
        // The trigger manager removes "error" on success; the handler leaves it alone.
    }
}

// The state is compared without case, but the message name is compared exactly. So "On" matches
// both OnCleanup and FastOnCleanup, Dim and Brighten both match IncrementEndCleanup, and
// "oncleanup" matches nothing.
TEST_F(DeviceTriggerTest, StatesMatchTheirCleanupMessages)
{
    struct Case {
        const char* state;
        const char* message;
        bool match;
    } cases[] = {
        {"On", "OnCleanup", true},          {"On", "FastOnCleanup", true},   {"on", "OnCleanup", true},
        {"On", "OffCleanup", false},        {"On", "OnBroadcast", false},    {"On", "oncleanup", false},
        {"Off", "OffCleanup", true},        {"Off", "FastOffCleanup", true}, {"FastOn", "FastOnCleanup", true},
        {"FastOn", "OnCleanup", false},     {"FastOff", "FastOffCleanup", true}, {"FastOff", "OffCleanup", false},
        {"Dim", "IncrementEndCleanup", true}, {"BRIGHTEN", "IncrementEndCleanup", true},
        {"Sideways", "OnCleanup", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.match, ZevraDeviceTrigger::MatchMessageState(c.state, c.message)) << c.state << " " << c.message;
}

// The names the trigger waits for must be messages the protocol definition can match.
TEST_F(DeviceTriggerTest, EveryStateMessageIsAReceiveTemplateOfTheShippedDefinition)
{
    // There are exactly five state messages, and ReceiveTemplate must accept each name.
    EXPECT_EQ(5u, ZevraDeviceTrigger::StateMessages().size());
    for (const std::string& name : ZevraDeviceTrigger::StateMessages())
        EXPECT_NO_THROW(hub_.Network().Config().ReceiveTemplate(name)) << name;
}

// The lamp has rules 3, 1, 4 and 6, and the switch has rule 5. OnCleanup runs the two "On" rules
// in the order they were enabled; FastOnCleanup also runs rule 4, because "On" matches it too.
TEST_F(DeviceTriggerTest, MessagesRunTheRulesWatchingThatDeviceForThatState)
{
    Enable(3, "1A.2B.3C", "On");
    Enable(1, "1a2b3c", "on");  // an entry with other case still matches
    Enable(4, "1A.2B.3C", "FastOn");
    Enable(5, "2A.10.01", "Off");
    Enable(6, "1A.2B.3C", "Dim");

    struct Case {
        int device;
        const char* message;
        std::vector<std::string> runs;  // in table order
    } cases[] = {
        {Lamp, "OnCleanup", {"rule 3", "rule 1"}},
        {Lamp, "FastOnCleanup", {"rule 3", "rule 1", "rule 4"}},
        {Lamp, "OffCleanup", {}},
        {Lamp, "OnBroadcast", {}},
        {Switch, "OnCleanup", {}},
        {Switch, "FastOffCleanup", {"rule 5"}},
        {Lamp, "IncrementEndCleanup", {"rule 6"}},
    };
    // Each row delivers one message and compares the rule runs its jobs produced.
    for (const auto& c : cases) EXPECT_EQ(c.runs, Deliver(c.device, c.message)) << c.message;
}

TEST_F(DeviceTriggerTest, OneEntryPerPairAndDisableRemovesOnlyItsOwn)
{
    Enable(3, "1A.2B.3C", "On");
    // The same device in another form and the same state are treated as the existing pair, so rule
    // 3 still runs once.
    Enable(3, "0x1A2B3C", "On");  // the same pair again
    Enable(8, "1A.2B.3C", "On");
    EXPECT_EQ((std::vector<std::string>{"rule 3", "rule 8"}), Deliver(Lamp, "OnCleanup"));

    // Disable matches the state text exactly, unlike a message match, so "on" does not remove the
    // "On" entry.
    EXPECT_FALSE(trigger_->Disable(*Rule(3), *Trigger("1A.2B.3C", "on")));  // exact state text
    EXPECT_TRUE(trigger_->Disable(*Rule(3), *Trigger("1A.2B.3C", "On")));
    // A second Disable of the same pair finds nothing.
    EXPECT_FALSE(trigger_->Disable(*Rule(3), *Trigger("1A.2B.3C", "On")));
    EXPECT_EQ((std::vector<std::string>{"rule 8"}), Deliver(Lamp, "OnCleanup"));

    // An address that cannot be read is refused at Enable.
    EXPECT_FALSE(trigger_->Enable(*Rule(9), *Trigger("lamp", "On")));
    // After Close, no message runs any rule.
    trigger_->Close();
    EXPECT_TRUE(Deliver(Lamp, "OnCleanup").empty());
}

// Rules run after the message's turn, on a job of their own; a run that changes the
// table (rules re-enable their triggers) or a close in between is safe.
TEST_F(DeviceTriggerTest, RulesRunAfterTheMessageAndNotOnceClosed)
{
    Enable(3, "1A.2B.3C", "On");
    // The message is delivered without running the queued jobs, so the test can close the trigger
    // in between.
    hub_.Message(Lamp, "OnCleanup", Properties({}));
    EXPECT_TRUE(site_.log.empty()) << "nothing runs inside the network's turn";
    // One matching rule gives exactly one queued job.
    ASSERT_EQ(1u, jobs_.size());
    trigger_->Close();
    // The job outlives the Close and runs, but it must find nothing to run.
    jobs_[0]();
    EXPECT_TRUE(site_.log.empty());
}

// ---- the Zevra service's handlers --------------------------------------------------

class RecordingRulesService : public IService, public IRulesService {
public:
    // Only the rule-handler calls matter here; the service lifecycle methods do nothing.
    void Close() override {}
    const char* DependsOn() override { return nullptr; }
    void Initialize(ParameterMap&) override {}
    const char* Key() override { return "Rules"; }
    void Loaded(ParameterMap&) override {}
    void AddAction(std::shared_ptr<ActionBase> action) override { Add("action", action); }
    void AddCondition(std::shared_ptr<ConditionBase> condition) override { Add("condition", condition); }
    // Triggers are also kept so the test can enable rules on the exact object the service offered.
    void AddTrigger(std::shared_ptr<TriggerBase> trigger) override
    {
        Add("trigger", trigger);
        triggers.push_back(trigger);
    }
    void RemoveAction(std::shared_ptr<ActionBase> action) override { Remove("action", action); }
    void RemoveCondition(std::shared_ptr<ConditionBase> condition) override { Remove("condition", condition); }
    void RemoveTrigger(std::shared_ptr<TriggerBase> trigger) override { Remove("trigger", trigger); }

    // Each added handler gets the shared fake site, so rules it runs show in site.log.
    void Add(const std::string& kind, std::shared_ptr<HandlerBase> handler)
    {
        handler->SetSite(&site);
        log.push_back("add " + kind + " " + handler->Key());
    }
    void Remove(const std::string& kind, std::shared_ptr<HandlerBase> handler)
    {
        log.push_back("remove " + kind + " " + handler->Key());
    }

    FakeRuleSite site;
    std::vector<std::string> log;
    std::vector<std::shared_ptr<TriggerBase>> triggers;
};

// The hub's rules factory returns this recording service, so the Zevra service registers its
// handlers with it while the host starts.
TEST(ZevraServiceRulesTest, TheServiceOffersItsHandlersAndFeedsTheTriggerFirst)
{
    auto rules = std::make_shared<RecordingRulesService>();
    HubOptions options;
    options.rules = rules;
    {
        ZevraHub hub(options);
        hub.AddDevice(Lamp, DimmerIdentity(), "Lamp");
        // The expected registration order: both actions first, then the trigger.
        EXPECT_EQ((std::vector<std::string>{"add action zevra/device", "add action zevra/group", "add trigger zevra/device"}),
                  rules->log);
        ASSERT_EQ(1u, rules->triggers.size());
        // The offered trigger is the same object the service exposes.
        EXPECT_EQ(hub.Service().DeviceTrigger(), rules->triggers[0]);

        EXPECT_TRUE(rules->triggers[0]->Enable(*Rule(12), *Trigger("1A.2B.3C", "On")));
        // Opens a listener for OnCleanup before the message arrives.
        hub.Post("/zevra/listen?message=OnCleanup");
        hub.Message(Lamp, "OnCleanup", Properties({{"FromAddress", Lamp}}));
        // The listener channel has it at once; the rule runs on the loop's next job.
        EXPECT_EQ(1u, hub.Get("/zevra/listen?channel=2").Object()->get_array("messages").size());
        EXPECT_TRUE(rules->site.log.empty());
        // One loop turn runs the job the trigger queued.
        hub.Host().RunOnce();
        EXPECT_EQ((std::vector<std::string>{"rule 12"}), rules->site.log);
        // Cleared so that only the removals done by the hub's destructor remain for the check
        // below.
        rules->log.clear();
    }
    // Leaving the block destroys the hub, and its destructor closes the host, which removes the
    // handlers in the same order they were added.
    EXPECT_EQ((std::vector<std::string>{"remove action zevra/device", "remove action zevra/group",
                                        "remove trigger zevra/device"}),
              rules->log);
}
}
