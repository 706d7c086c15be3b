// From a device message to the first action of the rule it triggers, with 1,000
// rules loaded, each watching a device of its own for "On" (and 1,000 devices in the
// list). The path is the hub's: the device reports the message to the device list's
// listeners, the "zevra/device" trigger finds the watching rule and hands its run to
// the loop, and the rule manager checks the rule and runs its action. The loop's
// hand-over is a queue run at once here (no fiber), and the modem is the tests'
// scripted command layer.
//
// Two actions: one that only records that it ran, and a "zevra/device" command to
// another device, which goes through the device and the command layer and is waited for.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "common/Log.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/network/IZevraDeviceEvents.h"
#include "dwserver/network/ZevraDeviceList.h"
#include "dwserver/network/ZevraNetwork.h"
#include "dwserver/rules/ActionManager.h"
#include "dwserver/rules/ConditionManager.h"
#include "dwserver/rules/RuleManager.h"
#include "dwserver/rules/TriggerManager.h"
#include "dwserver/services/rulehandlers/ZevraDeviceAction.h"
#include "dwserver/services/rulehandlers/ZevraDeviceTrigger.h"
#include "tests/support/ScriptedCommandLayer.h"

using namespace Zevra;

namespace {
const std::string configPath = std::string(HUB_SOURCE_DIR) + "/config/config.xml";
constexpr int ruleCount = 1000;
constexpr int firstDevice = 0x200000;
constexpr int target = 0x1A2B3C;

std::string Address(int address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X.%02X.%02X", address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF);
    return text;
}

class RecordedAction : public ActionBase {
public:
    const char* Key() override { return "recorded"; }
    void Run(json_object_node&, json_object_node&, ActionContext) override { ++runs; }
    bool Validate(json_object_node&) override { return true; }
    long long runs = 0;
};

class Site : public IRuleSite {
public:
    std::shared_ptr<IService> GetService(const std::string&) override { return nullptr; }
    bool IsRuleDefined(int id) override { return rules->IsRuleDefined(id); }
    void RunAction(int ruleId, int index, ActionContext context) override { rules->RunAction(ruleId, index, context); }
    void RunRule(int id) override { rules->RunRule(id, false); }
    RuleManager* rules = nullptr;
};

// Hands device messages to the trigger, as the Zevra service does.
struct TriggerFeed : IZevraDeviceEvents {
    void OnCommandComplete(ZevraCommandResult&) override {}
    void OnCommandFailed(ZevraCommandResult&) override {}
    void OnMessage(ZevraMessageResult& result) override { trigger->OnMessage(result); }
    std::shared_ptr<ZevraDeviceTrigger> trigger;
};

struct Hub {
    explicit Hub(const char* actionType)
    {
        // The log lines are still made, as in the hub; they go nowhere.
        Log::dwserver_log_mode = false;
        Log::SetConsoleStream(&nowhere);
        auto owned = std::make_unique<ScriptedCommandLayer>();
        layer = owned.get();
        network = std::make_unique<ZevraNetwork>(std::move(owned));
        network->LoadConfig(configPath);
        ZevraDeviceList& devices = network->DeviceList();
        for (int i = 0; i <= ruleCount; ++i) {
            const int address = i == ruleCount ? target : firstDevice + i;
            devices.AddDevice(address);
            devices.Device(address).SetCategory(ZevraDeviceIdentity(0x02, 0x2A, 0x45));  // on/off switch
        }

        site.rules = &rules;
        trigger = std::make_shared<ZevraDeviceTrigger>(*network, [this](std::function<void()> job) {
            jobs.push_back(std::move(job));
        });
        feed.trigger = trigger;
        devices.AddListener(&feed);
        triggers.Handlers().AddHandler(trigger);
        actions.Handlers().AddHandler(recorded);
        actions.Handlers().AddHandler(std::make_shared<ZevraDeviceAction>(*network));
        rules.Initialize();
        triggers.Handlers().Initialize();
        actions.Handlers().Initialize();

        std::string text = "[";
        for (int i = 0; i < ruleCount; ++i) {
            if (i) text += ",";
            text += R"({"name":"Button )" + std::to_string(i) + R"(","triggers":{"type":"zevra/device","device":")" +
                    Address(firstDevice + i) + R"(","state":"On"},"actions":{"type":")" + actionType +
                    R"(","device":")" + Address(target) + R"(","command":"On"}})";
        }
        rules.SetRules(text + "]", RuleManager::Reset);
    }
    ~Hub()
    {
        network->DeviceList().RemoveListener(&feed);
        rules.Close();
        actions.Handlers().Close();
        triggers.Handlers().Close();
    }

    // One "On" cleanup from the device of rule `index`, and the loop's turn after it.
    void Press(int index)
    {
        ZevraDevice& device = network->DeviceList().Device(firstDevice + index);
        ZevraMessageResult result(std::string(), 0, device, "OnCleanup", ZevraPropertyList());
        device.OnMessage(result, std::string());
        for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i]();
        jobs.clear();
    }

    std::ostream nowhere{nullptr};
    ScriptedCommandLayer* layer;
    std::unique_ptr<ZevraNetwork> network;
    std::vector<std::function<void()>> jobs;
    Site site;
    TriggerManager triggers{site};
    ConditionManager conditions{site};
    ActionManager actions{site};
    RuleManager rules{site, triggers, conditions, actions};
    std::shared_ptr<ZevraDeviceTrigger> trigger;
    std::shared_ptr<RecordedAction> recorded = std::make_shared<RecordedAction>();
    TriggerFeed feed;
};

void BM_MessageToRecordedAction(benchmark::State& state)
{
    Hub hub("recorded");
    int index = 0;
    for (auto _ : state) {
        hub.Press(index);
        index = (index + 397) % ruleCount;  // spread over the watch table
    }
    if (hub.recorded->runs != static_cast<long long>(state.iterations())) state.SkipWithError("a rule did not run");
    state.counters["rules"] = ruleCount;
}
BENCHMARK(BM_MessageToRecordedAction)->Unit(benchmark::kMicrosecond);

void BM_MessageToDeviceCommand(benchmark::State& state)
{
    Hub hub("zevra/device");
    int index = 0;
    long long sent = 0;
    for (auto _ : state) {
        hub.Press(index);
        index = (index + 397) % ruleCount;
        // The layer keeps every call it was given; that pile is not the hub's.
        if (hub.layer->calls.size() >= 4096) {
            sent += hub.layer->CountOf("On", target);
            hub.layer->calls.clear();
        }
    }
    sent += hub.layer->CountOf("On", target);
    if (sent != static_cast<long long>(state.iterations())) state.SkipWithError("a command was not sent");
    state.counters["rules"] = ruleCount;
}
BENCHMARK(BM_MessageToDeviceCommand)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
