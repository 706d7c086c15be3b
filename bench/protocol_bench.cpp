// The protocol engine's hot paths: loading the shipped definition, recognising a
// received message among the templates of the busiest message id, and building an
// extended message with its checksum.
#include <benchmark/benchmark.h>

#include "common/Log.h"
#include "common/Utilities.h"
#include "dwserver/protocol/ZevraConfig.h"

using namespace Zevra;

namespace {

const std::string configPath = std::string(HUB_SOURCE_DIR) + "/config/config.xml";

// Benchmarks measure the engine, not the log.
void Quiet() { Log::dwserver_log_mode = false; }

const ZevraConfig& Shipped()
{
    static ZevraConfig config;
    if (config.Empty()) {
        Quiet();
        config.Load(configPath);
    }
    return config;
}

int BusiestMessageId(const ZevraConfig& config)
{
    int busiest = 0;
    for (int id = 0; id < 0x100; ++id)
        if (config.ReceiveTemplateCount(id) > config.ReceiveTemplateCount(busiest)) busiest = id;
    return busiest;
}

// What the messenger does with an unsolicited message: the first global template that fits.
bool MatchUnsolicited(const ZevraConfig& config, const ByteArray& data, int& length)
{
    const int id = data[0];
    for (int i = 0; i < config.ReceiveTemplateCount(id); ++i) {
        const auto& receive = config.ReceiveTemplate(id, i);
        if (receive.Context() == ZevraReceiveContext::Command) continue;
        ZevraPropertyList values;
        if (receive.MatchTemplate(data, 0, length, values)) return true;
    }
    return false;
}

void BM_LoadConfig(benchmark::State& state)
{
    Quiet();
    for (auto _ : state) {
        ZevraConfig config;
        config.Load(configPath);
        benchmark::DoNotOptimize(config.DeviceTypeList().size());
    }
}
BENCHMARK(BM_LoadConfig)->Unit(benchmark::kMillisecond);

// Arg 0: a standard message that only the last (catch-all) template takes; arg 1: an
// off cleanup, which sits half way down the list.
void BM_MatchBusiestMessageId(benchmark::State& state)
{
    const ZevraConfig& config = Shipped();
    const int id = BusiestMessageId(config);
    ByteArray data(std::string(state.range(0) == 0 ? "50 1A 2B 3C 11 22 33 0B 11 FF" : "50 1A 2B 3C 11 22 33 4B 13 01"));
    data.Value(0, id);
    int length = 0;
    for (auto _ : state) {
        const bool matched = MatchUnsolicited(config, data, length);
        benchmark::DoNotOptimize(matched);
    }
    state.SetLabel("message id " + Utilities::FormatInt(id) + ", " + std::to_string(config.ReceiveTemplateCount(id)) + " templates");
}
BENCHMARK(BM_MatchBusiestMessageId)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// WriteLink on a dimmer that needs checksums: every rule of the step, then the bytes.
void BM_BuildChecksumMessage(benchmark::State& state)
{
    const ZevraConfig& config = Shipped();
    ZevraDeviceTypeInfo dimmer;
    config.MatchDeviceTemplate(ZevraDeviceIdentity(0x01, 0x20, 0x45), false, dimmer);
    const auto& step = dimmer.commands.at("WriteLink")->MessageTemplate(0);

    ZevraPropertyList start;
    for (const auto& [key, value] : {std::pair<const char*, int>{"LinkIndex", 2}, {"LinkGroup", 1}, {"LinkAddress", 0x112233},
                                     {"LinkType", 0}, {"LinkData1", 0xFF}, {"LinkData2", 0x1C}, {"LinkData3", 0x01},
                                     {"ToAddress", 0x1A2B3C}, {"Device.Checksum", 1}})
        start.Value(key, value);
    start.CopyFrom(dimmer.properties, false, "");

    ByteArray out;
    for (auto _ : state) {
        ZevraPropertyList values = start;
        step.EvaluateProperties(values, ZevraMessagePropertyContext::Send, dimmer.behaviors);
        step.CreateMessage(values, out);
        benchmark::DoNotOptimize(out.Length());
    }
    state.SetLabel(out.ToString());
}
BENCHMARK(BM_BuildChecksumMessage)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
