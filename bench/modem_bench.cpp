// The cost of one device command round trip through the messenger, the command queue
// and the processor: against the playback driver (the software alone, no line) and
// against trxsim at zero line delay through the real serial driver on a
// pseudo-terminal. Counters: messages per second of wall time; CPU time per message
// of this process (the serial I/O thread included), trxsim not counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/filesystem.hpp>

#include "common/Log.h"
#include "dwserver/commands/IZevraCommandNetwork.h"
#include "dwserver/commands/ZevraCommandQueue.h"
#include "dwserver/commands/ZevraCommandTarget.h"
#include "dwserver/modem/ZevraMessenger.h"

extern char** environ;

using namespace Zevra;

namespace {

constexpr int Trx = 0x112233;
constexpr int Porch = 0x1A2B3C;

class BenchDevice : public IZevraNetworkDevice {
public:
    BenchDevice(int address, const ZevraDeviceTypeInfo& info) : address_(address), info_(info) { properties_ = info.properties; }
    int Address() const override { return address_; }
    ZevraPropertyList& Properties() override { return properties_; }
    const ZevraDeviceTypeInfo& DeviceTypeInfo() const override { return info_; }
    void OnCommandComplete(ZevraCommandResult&) override {}
    void OnCommandFailed(ZevraCommandResult&) override {}
    void OnMessage(ZevraMessageResult&, const std::string&) override {}

private:
    int address_;
    ZevraDeviceTypeInfo info_;
    ZevraPropertyList properties_;
};

// The smallest device network: the modem and the porch switch of the demo house.
class BenchNetwork : public IZevraCommandNetwork {
public:
    BenchNetwork() : processor_(*this, timings_), queue_(*this), messenger_(*this, timings_)
    {
        config_.Load(std::string(HUB_SOURCE_DIR) + "/config/config.xml");
        Add(Trx, ZevraDeviceIdentity(0x03, 0x15, 0x9B));
        Add(Porch, ZevraDeviceIdentity(0x02, 0x2A, 0x45));
    }
    const ZevraConfig& Config() const override { return config_; }
    ZevraCommandProcessor& CommandProcessor() override { return processor_; }
    ZevraMessenger& Messenger() override { return messenger_; }
    ZevraCommandQueue& CommandQueue() override { return queue_; }
    IZevraNetworkDevice* FindDevice(int address) override
    {
        auto it = devices_.find(address);
        return it == devices_.end() ? nullptr : it->second.get();
    }
    IZevraNetworkDevice& TrxDevice() override { return *devices_.at(Trx); }
    IZevraNetworkDevice& AddDevice(int address, const ZevraDeviceIdentity& identity) override { return Add(address, identity); }
    void UnlinkDevice(IZevraNetworkDevice&) override {}

    // One synchronous command, as a device's Command runs it.
    bool Run(int address, const std::string& name)
    {
        IZevraNetworkDevice& device = *devices_.at(address);
        ZevraCommandTarget target;
        queue_.Enqueue(device, *device.DeviceTypeInfo().commands.at(name), ZevraPropertyList(), target)->Wait();
        return !target.Failed();
    }

private:
    IZevraNetworkDevice& Add(int address, const ZevraDeviceIdentity& identity)
    {
        ZevraDeviceTypeInfo info;
        config_.MatchDeviceTemplate(identity, address == Trx, info);
        auto& slot = devices_[address];
        slot = std::make_unique<BenchDevice>(address, info);
        return *slot;
    }

    ZevraConfig config_;
    LinkTimings timings_;
    ZevraCommandProcessor processor_;
    ZevraCommandQueue queue_;
    ZevraMessenger messenger_;
    std::map<int, std::unique_ptr<BenchDevice>> devices_;
};

std::string TempDir()
{
    static std::string dir;
    if (dir.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/modembench.XXXXXX";
        if (::mkdtemp(pattern.data())) dir = pattern;
    }
    return dir;
}

// trxsim on a pseudo-terminal in the temporary directory, stopped by its pid.
class TrxSim {
public:
    TrxSim()
    {
        const std::string program = std::string(HUB_BIN_DIR) + "/trxsim";
        std::vector<std::string> arguments = {program, "--house", std::string(HUB_SOURCE_DIR) + "/sim/houses/demo.json", "--tty",
                                              TempDir() + "/ttyTRX", "--control", "0", "--delay", "0"};
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd descriptor{out[0], POLLIN, 0};
            if (::poll(&descriptor, 1, 100) <= 0) continue;
            char chunk[256];
            const ssize_t count = ::read(out[0], chunk, sizeof chunk);
            if (count <= 0) break;
            line.append(chunk, count);
        }
        ::close(out[0]);
        const size_t tty = line.find("tty=");
        if (line.compare(0, 5, "ready") == 0 && tty != std::string::npos) tty_ = line.substr(tty + 4, line.find('\n') - tty - 4);
    }
    ~TrxSim()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 500 && ::waitpid(pid_, nullptr, WNOHANG) != pid_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string& Tty() const { return tty_; }

private:
    pid_t pid_ = -1;
    std::string tty_;
};

void Report(benchmark::State& state, int failures)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = failures;
}

// The software alone: the playback driver answers at once and its waits return at once.
void BM_RoundTripPlayback(benchmark::State& state)
{
    Log::dwserver_log_mode = false;
    const std::string script = TempDir() + "/playback.txt";
    std::ofstream(script) << "TX: 02 60\nRX: 02 60 11 22 33 03 15 9B 06\n"
                             "TX: 02 62 1A 2B 3C 0F 19 00\nRX: 02 62 1A 2B 3C 0F 19 00 06 02 50 1A 2B 3C 11 22 33 2B 05 FF\n";
    BenchNetwork network;
    network.Messenger().Initialize("test:" + script);
    int failures = 0;
    for (auto _ : state)
        if (!network.Run(Porch, "StatusRequest")) ++failures;
    Report(state, failures);
}

// The whole link: real serial driver, pseudo-terminal, trxsim with no line delay.
void BM_RoundTripTrxSim(benchmark::State& state)
{
    Log::dwserver_log_mode = false;
    TrxSim sim;
    if (sim.Tty().empty()) {
        state.SkipWithError("trxsim did not start");
        return;
    }
    BenchNetwork network;
    network.Messenger().Initialize("serial:" + sim.Tty());
    int failures = 0;
    for (auto _ : state)
        if (!network.Run(Porch, "StatusRequest")) ++failures;
    Report(state, failures);
    network.Messenger().Close();
}

}

BENCHMARK(BM_RoundTripPlayback)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripTrxSim)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    boost::system::error_code ignored;
    if (!TempDir().empty()) boost::filesystem::remove_all(TempDir(), ignored);
    return 0;
}
