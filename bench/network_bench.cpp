// The device network's settings and synchronisation at the size of a full house:
// saving and loading the settings of 200 devices with 64 links each plus a modem
// with 1000 links (time and peak heap), and the messages a synchronisation of every
// device sends when nothing changed: the link table's delta, then the operating flags
// and extended properties of the devices that have them, which a device is always
// asked for when it is synchronised. Also the heap one device's copy of its link
// table holds when only a few of its records are in use.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include <benchmark/benchmark.h>

#include "common/Log.h"
#include "common/xml/XmlDocument.h"
#include "common/xml/XmlWriter.h"
#include "dwserver/network/ZevraDeviceList.h"
#include "dwserver/network/ZevraLinkTable.h"
#include "dwserver/network/ZevraNetwork.h"
#include "tests/support/ScriptedCommandLayer.h"

// Heap in use and its peak, for the peak-memory counters.
namespace {
std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};

void Count(void* block)
{
    if (!block) return;
    const long long now = heapInUse += static_cast<long long>(malloc_usable_size(block));
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}
}

void* operator new(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    Count(block);
    return block;
}

// The blocks come from std::malloc above; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept
{
    if (!block) return;
    heapInUse -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}
#pragma GCC diagnostic pop

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

using namespace Zevra;

namespace {
const std::string configPath = std::string(HUB_SOURCE_DIR) + "/config/config.xml";
const int modemAddress = 0x112233;
const int deviceCount = 200;
const int linksPerDevice = 64;
const int modemLinks = 1000;
const char* settingsPath = "network_bench_settings.xml";

struct House {
    ScriptedCommandLayer* commands;
    std::unique_ptr<ZevraNetwork> network;
};

int DeviceAddress(int i) { return 0x200000 + i; }

std::unique_ptr<ZevraNetwork> NewNetwork(ScriptedCommandLayer*& commands)
{
    auto layer = std::make_unique<ScriptedCommandLayer>();
    commands = layer.get();
    auto network = std::make_unique<ZevraNetwork>(std::move(layer));
    network->LoadConfig(configPath);
    return network;
}

// Every table filled, every record written (nothing pending), every counter known.
House FullHouse()
{
    Log::dwserver_log_mode = false;
    House house;
    house.network = NewNetwork(house.commands);
    ZevraDeviceList& devices = house.network->DeviceList();
    IZevraDevice& trx = devices.AddTrxDevice(modemAddress);
    trx.SetCategory(ZevraDeviceIdentity(0x03, 0x15, 0x9B));
    for (int i = 0; i < modemLinks; ++i)
        trx.Links().SetNextLink(i % 2 ? ZevraDeviceLinkType::Responder : ZevraDeviceLinkType::Controller, 0,
                                DeviceAddress(i / 5 % deviceCount), i % 250 + 2, 0xFF, 0, 0, false);
    trx.Links().LinkDelta(0x21);
    for (int d = 0; d < deviceCount; ++d) {
        IZevraDevice& device = devices.AddDevice(DeviceAddress(d));
        device.SetCategory(ZevraDeviceIdentity(0x01, 0x20, 0x45));
        device.Name("Light " + std::to_string(d));
        device.Location(d % 3 ? "Floor " + std::to_string(d % 7) : "");
        device.Properties().Value("Device.ZevraEngineVersion", 2);
        for (int i = 0; i < linksPerDevice; ++i)
            device.Links().SetNextLink(ZevraDeviceLinkType::Responder, 0, i ? DeviceAddress((d + i) % deviceCount) : modemAddress,
                                       i % 8 + 1, 0xFF, 0x1C, i % 3, false);
        device.Links().LinkDelta(d % 254 + 1);
    }
    return house;
}

void Save(ZevraNetwork& network, const std::string& path)
{
    Xml::XmlWriter writer(path);
    writer.WriteStartDocument();
    writer.WriteStartElement("Settings");
    writer.WriteStartElement("Zevra");
    network.SaveSettings(writer);
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndDocument();
    writer.Close();
}

void StartPeak() { heapPeak = heapInUse.load(); }
double PeakSince(long long base) { return static_cast<double>(heapPeak.load() - base); }

void BM_SaveSettings(benchmark::State& state)
{
    House house = FullHouse();
    double peak = 0;
    for (auto _ : state) {
        const long long base = heapInUse.load();
        StartPeak();
        Save(*house.network, settingsPath);
        peak = std::max(peak, PeakSince(base));
    }
    state.counters["peak_heap_bytes"] = peak;
    state.counters["devices"] = deviceCount + 1;
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);

void BM_LoadSettings(benchmark::State& state)
{
    {
        House house = FullHouse();
        Save(*house.network, settingsPath);
    }
    double peak = 0;
    int loaded = 0;
    for (auto _ : state) {
        const long long base = heapInUse.load();
        StartPeak();
        ScriptedCommandLayer* commands;
        auto network = NewNetwork(commands);
        Xml::XmlDocument document;
        document.Load(settingsPath);
        network->LoadSettings(document.SelectSingleNode("/Settings/Zevra/Devices"));
        loaded = network->Devices().Count();
        peak = std::max(peak, PeakSince(base));
    }
    state.counters["peak_heap_bytes"] = peak;
    state.counters["devices"] = loaded;
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond);

// Every device synchronised once more (as zevra/sync?device=* does) with nothing
// changed on either side.
void BM_SynchronizeNothingChanged(benchmark::State& state)
{
    House house = FullHouse();
    ZevraDeviceList& devices = house.network->DeviceList();
    for (int i = 0; i < devices.Count(); ++i) {
        FakeLinkMemory& memory = house.commands->Memory(devices.At(i).Address(), devices.At(i).Links().Size());
        memory.delta = devices.At(i).Links().LinkDelta();
    }
    size_t messages = 0;
    for (auto _ : state) {
        house.commands->calls.clear();
        devices.SynchronizeAll();
        messages = house.commands->calls.size();
    }
    state.counters["messages_per_device"] = static_cast<double>(messages) / devices.Count();
    state.counters["link_messages_per_device"] =
        static_cast<double>(house.commands->CountOf("GetLinkDelta")) / devices.Count();
    state.counters["devices"] = devices.Count();
}
BENCHMARK(BM_SynchronizeNothingChanged)->Unit(benchmark::kMillisecond);

// A device's table of 400 records with the given number in use, set as the hub sets
// links: the heap its records take, for one device and for every device of a house.
void BM_LinkTableHeapHeld(benchmark::State& state)
{
    const int size = 400;
    const int used = static_cast<int>(state.range(0));
    long long held = 0;
    for (auto _ : state) {
        const long long base = heapInUse.load();
        ZevraLinkTable table;
        table.Size(size);
        for (int i = 0; i < used; ++i)
            table.SetLink(ZevraDeviceLinkType::Responder, DeviceAddress(i), i % 8 + 1, 0xFF, 0x1C, 0);
        held = heapInUse.load() - base;
        benchmark::DoNotOptimize(table.Count());
    }
    state.counters["table_heap_bytes"] = static_cast<double>(held);
    state.counters["house_heap_bytes"] = static_cast<double>(held) * deviceCount;
}
BENCHMARK(BM_LinkTableHeapHeld)->Arg(0)->Arg(5)->Arg(64)->Arg(400)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
