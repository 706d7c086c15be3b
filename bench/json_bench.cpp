// Reading and writing the JSON documents the hub handles most: a REST reply listing
// devices and a stored rule document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "common/json/json.h"

namespace {

// A "zevra/describe"-like reply with the given number of devices.
json_object_ptr MakeDeviceReply(int devices)
{
    json_object_ptr reply = json_create_object();
    reply->set_string("command", "zevra/describe");
    json_array_node& list = reply->insert_array("devices");
    for (int i = 0; i < devices; ++i) {
        json_object_node& device = list.insert_object();
        char address[16];
        std::snprintf(address, sizeof address, "%02X.%02X.%02X", 0x1A, i, 0x3C);
        device.set_string("device", address);
        device.set_string("deviceType", i % 3 ? "Dimmer" : "Switch");
        device.set_number("devCat", 1 + i % 2);
        device.set_number("subCat", 32 + i);
        device.set_number("firmwareVersion", 65);
        device.set_string("name", i % 4 ? "Living room lamp" : "K\xC3\xBC" "che Decke");
        device.set_string("location", "Ground floor");
        device.set_bool("removing", false);
        json_array_node& commands = device.insert_array("commands");
        for (const char* command : {"On", "Off", "OnFast", "OffFast", "StatusRequest", "Brighten", "Dim"})
            commands.insert_string(command);
        json_object_node& properties = device.insert_object("properties");
        properties.set_number("OnLevel", 255);
        properties.set_number("RampRate", 28);
        properties.set_number("LedBrightness", 0.5);
        properties.set_number("Device.Checksum", 0xA5);
        json_array_node& links = device.insert_array("links");
        for (int l = 0; l < 4; ++l) {
            json_object_node& link = links.insert_object();
            link.set_number("group", l);
            link.set_string("device", "2C.BC.B9");
            link.set_bool("controller", l % 2 == 0);
            link.set_number("data1", 255);
        }
    }
    return reply;
}

const char* const ruleText =
    "{\n"
    "  \"id\": 12,\n"
    "  \"name\": \"Evening lights \\u00e9t\\u00e9\",\n"
    "  \"enabled\": true,\n"
    "  \"triggers\": [\n"
    "    {\"type\": \"suntime\", \"event\": \"sunset\", \"offset\": -15, \"random\": 10},\n"
    "    {\"type\": \"device\", \"device\": \"1A.2B.3C\", \"message\": \"OnBroadcast\", \"group\": 1},\n"
    "  ],\n"
    "  \"conditions\": [\n"
    "    {\"type\": \"weekday\", \"days\": [1, 2, 3, 4, 5]},\n"
    "    {\"type\": \"time\", \"from\": \"17:00\", \"to\": \"23:30\"},\n"
    "    {\"type\": \"or\", \"conditions\": [{\"type\": \"device\", \"device\": \"1A.2B.3D\", \"property\": \"Level\", \"above\": 0.25}]}\n"
    "  ],\n"
    "  \"actions\": [\n"
    "    {\"type\": \"switch\", \"device\": \"1A.2B.3C\", \"key\": \"On\", \"level\": 200, \"delay\": 0, \"duration\": 3600},\n"
    "    {\"type\": \"group\", \"group\": 3, \"key\": \"Off\", \"delay\": 7200},\n"
    "    {\"type\": \"mail\", \"to\": \"owner@example.com\", \"subject\": \"Lights on\", \"body\": \"The evening rule ran.\\n\"}\n"
    "  ]\n"
    "}\n";

const std::string& DeviceReplyText()
{
    static const std::string text = json_save(MakeDeviceReply(20), false);
    return text;
}

void BM_ReadRule(benchmark::State& state)
{
    const std::string text = ruleText;
    for (auto _ : state)
        benchmark::DoNotOptimize(json_load(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadRule);

void BM_ReadRuleStream(benchmark::State& state)
{
    const std::string text = ruleText;
    for (auto _ : state) {
        std::istringstream input(text);
        benchmark::DoNotOptimize(json_load(input));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadRuleStream);

void BM_WriteRulePretty(benchmark::State& state)
{
    json_set_whitespace(2, ' ');
    json_node_ptr rule = json_load(ruleText);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json_save(rule, true);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteRulePretty);

void BM_ReadDeviceReply(benchmark::State& state)
{
    const std::string& text = DeviceReplyText();
    for (auto _ : state)
        benchmark::DoNotOptimize(json_load(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadDeviceReply);

void BM_WriteDeviceReplyCompact(benchmark::State& state)
{
    json_object_ptr reply = MakeDeviceReply(20);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        json_save(reply, out, false);
        bytes += out.str().size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteDeviceReplyCompact);

void BM_BuildAndWriteDeviceReply(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text = json_save(MakeDeviceReply(20), false);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BuildAndWriteDeviceReply);

}  // namespace

BENCHMARK_MAIN();
