// The alarm service on the real clock.
// - Lateness: 1,000 alarms pending at once, due 2 ms apart; each is measured from its
//   set time to its delivery into the service loop (here a sink that runs every posted
//   task at once). Counters p50_us, p99_us, max_us.
// - SetAlarm and ClearAlarms of 1,000 clients, each with one alarm at a different
//   time of the next day, with the worker running; log lines are built but not written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/rules/AlarmService.h"

namespace {
namespace pt = boost::posix_time;

constexpr int Alarms = 1000;

// The service loop reduced to running each task the moment it is posted.
class SinkHost : public IServiceHost {
public:
    void PostTask(std::function<void()> task) override { task(); }
    ServiceHostExitCode ExitCode() override { return -1; }
    void ExitCode(ServiceHostExitCode) override {}
    std::shared_ptr<IService> GetService(const std::string& key) override { throw KeyNotFoundException(key); }
    void GetVersionInfo(VersionInfo&) override {}
    void SaveSettings() override {}
};

class LatenessClient : public IAlarmClient {
public:
    std::string GetAlarmName(const DateTime&) override { return "bench"; }
    void OnAlarm(const DateTime& time) override
    {
        const long long late = static_cast<pt::time_duration>(DateTime(pt::microsec_clock::local_time()) - time)
                                   .total_microseconds();
        std::lock_guard<std::mutex> lock(mutex);
        lateness.push_back(late);
        if (lateness.size() == expected) done.notify_all();
    }
    std::mutex mutex;
    std::condition_variable done;
    std::vector<long long> lateness;
    size_t expected = 0;
};

class SilentLog {
public:
    SilentLog() { Log::SetConsoleStream(nullptr); }
    ~SilentLog() { Log::SetConsoleStream(&std::clog); }
};

std::shared_ptr<AlarmService> StartService(IServiceHost& host)
{
    auto service = std::make_shared<AlarmService>(host);
    ParameterMap parameters{{"NoAlarm", "false"}};
    service->Initialize(parameters);
    return service;
}

void BM_AlarmLateness(benchmark::State& state)
{
    SilentLog silent;
    SinkHost host;
    auto service = StartService(host);
    std::vector<LatenessClient> clients(Alarms);
    std::vector<long long> all;
    for (auto _ : state) {
        for (auto& client : clients) {
            client.lateness.clear();
            client.expected = 1;
        }
        const DateTime first = DateTime::Now().Add(TimeSpan(pt::milliseconds(200)));
        for (int i = 0; i < Alarms; ++i) service->SetAlarm(&clients[i], first.Add(TimeSpan(pt::milliseconds(2 * i))));
        for (auto& client : clients) {
            std::unique_lock<std::mutex> lock(client.mutex);
            client.done.wait(lock, [&] { return client.lateness.size() == 1; });
            all.push_back(client.lateness.front());
        }
    }
    service->Close();
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) { return static_cast<double>(all[static_cast<size_t>(q * (all.size() - 1))]); };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = static_cast<double>(all.back());
}
BENCHMARK(BM_AlarmLateness)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<DateTime> SpreadOverTomorrow()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> seconds(3600, 25 * 3600);
    const DateTime now = DateTime::Now();
    std::vector<DateTime> times;
    for (int i = 0; i < Alarms; ++i) times.push_back(now.AddSeconds(seconds(random)));
    return times;
}

void BM_SetAlarm1000Clients(benchmark::State& state)
{
    SilentLog silent;
    SinkHost host;
    auto service = StartService(host);
    std::vector<LatenessClient> clients(Alarms);
    const auto times = SpreadOverTomorrow();
    for (auto _ : state) {
        for (int i = 0; i < Alarms; ++i) service->SetAlarm(&clients[i], times[i]);
        state.PauseTiming();
        for (auto& client : clients) service->ClearAlarms(&client);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Alarms);
    service->Close();
}
BENCHMARK(BM_SetAlarm1000Clients)->Unit(benchmark::kMillisecond);

void BM_ClearAlarms1000Clients(benchmark::State& state)
{
    SilentLog silent;
    SinkHost host;
    auto service = StartService(host);
    std::vector<LatenessClient> clients(Alarms);
    const auto times = SpreadOverTomorrow();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < Alarms; ++i) service->SetAlarm(&clients[i], times[i]);
        state.ResumeTiming();
        for (auto& client : clients) service->ClearAlarms(&client);
    }
    state.SetItemsProcessed(state.iterations() * Alarms);
    service->Close();
}
BENCHMARK(BM_ClearAlarms1000Clients)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
