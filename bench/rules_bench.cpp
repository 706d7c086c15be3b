// Setting and listing a rule set of 1,000 rules, as rules/reset and rules/list?id=*
// (and every settings save) do.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/Log.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/rules/ActionManager.h"
#include "dwserver/rules/ConditionManager.h"
#include "dwserver/rules/DateTimeTrigger.h"
#include "dwserver/rules/RuleManager.h"
#include "dwserver/rules/TimeCondition.h"
#include "dwserver/rules/TriggerManager.h"
#include "dwserver/rules/WeekdayCondition.h"

namespace {
// No alarm service: the triggers compute their times but nothing wakes.
class BenchSite : public IRuleSite {
public:
    std::shared_ptr<IService> GetService(const std::string&) override { return nullptr; }
    bool IsRuleDefined(int) override { return true; }
    void RunAction(int, int, ActionContext) override {}
    void RunRule(int) override {}
};

class NoAction : public ActionBase {
public:
    const char* Key() override { return "device"; }
    void Run(json_object_node&, json_object_node&, ActionContext) override {}
    bool Validate(json_object_node&) override { return true; }
};

struct Engine {
    Engine()
    {
        Log::dwserver_log_mode = false;
        triggers.Handlers().AddHandler(std::make_shared<DateTimeTrigger>());
        conditions.Handlers().AddHandler(std::make_shared<TimeCondition>());
        conditions.Handlers().AddHandler(std::make_shared<WeekdayCondition>());
        actions.Handlers().AddHandler(std::make_shared<NoAction>());
        rules.Initialize();
        triggers.Handlers().Initialize();
    }
    BenchSite site;
    TriggerManager triggers{site};
    ConditionManager conditions{site};
    ActionManager actions{site};
    RuleManager rules{site, triggers, conditions, actions};
};

// Rules as an app writes them: a time trigger, weekday conditions, two device actions.
std::string RuleText(int count)
{
    std::string text = "[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1) text += ",";
        text += R"({"id":)" + std::to_string(i) + R"(,"name":"Evening lights )" + std::to_string(i) +
                R"(","folder":"House","triggers":{"type":"datetime","time":"18:30","random":10},)"
                R"("conditions":[{"type":"weekday","monday":true,"friday":true},"or",{"type":"time","month":3}],)"
                R"("actions":[{"type":"device","device":"1A.2B.3C","command":"On","duration":300},)"
                R"({"type":"device","device":"2A.10.01","command":"Off","delay":60}]})";
    }
    return text + "]";
}

void BM_SetRules(benchmark::State& state)
{
    Engine engine;
    const std::string text = RuleText(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(engine.rules.SetRules(text, RuleManager::Reset));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetRules)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GetAllRules(benchmark::State& state)
{
    Engine engine;
    engine.rules.SetRules(RuleText(static_cast<int>(state.range(0))), RuleManager::Reset);
    for (auto _ : state) benchmark::DoNotOptimize(engine.rules.GetAllRules());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetAllRules)->Arg(1000)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
