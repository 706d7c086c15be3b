#pragma once
// The dwserver process's host: its parameters, its seven services, the settings
// file they share and the service loop.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/iless.h"
#include "dwserver/host/IServiceHost.h"
#include "common/fiber/FiberScheduler.h"
#include "dwserver/host/EventLoop.h"
#include "dwserver/host/IdleTrim.h"
#include "dwserver/host/IRestGateway.h"
#include "dwserver/host/SettingsFile.h"

using ServiceFactory = std::function<std::shared_ptr<IService>(IServiceHost&)>;

class ServiceHost : public IServiceHost, public IRestGateway {
public:
    // The factories run in the given order; dwserver passes its seven services
    // (see ServiceFactories.h), tests their own.
    explicit ServiceHost(std::vector<ServiceFactory> factories);
    ~ServiceHost() override;

    ServiceHostExitCode ExitCode() override;
    void ExitCode(ServiceHostExitCode code) override;
    std::shared_ptr<IService> GetService(const std::string& key) override;
    void GetVersionInfo(VersionInfo& info) override;
    void SaveSettings() override;
    void PostTask(std::function<void()> task) override;

    // False when the usage line was printed and the program is not to run.
    bool ParseCommandLine(int argc, char** argv);
    // True when the usage was asked for with -h or --help (an answer, not an error).
    bool HelpShown() const { return helpShown_; }
    // A copy of the parameter; an absent name reads as empty.
    std::string Params(const std::string& name);
    ParameterMap& Parameters() { return parameters_; }

    void Initialize();
    void Close();
    void CreateServices();
    void LoadSettings();

    // Any thread: the service loop runs the request on a fiber of its own and calls
    // done on the loop thread once it is answered: at once for a request that only
    // reads memory, when its commands end for one that waits on the power line.
    // After a successful POST the settings are saved first. A host that stops
    // meanwhile answers handled=false.
    void PostRequest(RestCall call, RestCompletion done) override;

    // What the loop does after every event (the network's turn); it returns when it
    // next needs a turn without an event (TimePoint::max(): not before the next event).
    using TimePoint = EventLoop::TimePoint;
    using Turn = std::function<TimePoint()>;
    // Runs the service loop until a service stores an exit code or the loop is closed.
    void RunLoop(const Turn& turn = Turn());
    // One event and the turns after it; false once the loop is closed.
    bool RunOnce(const Turn& turn = Turn());
    // Any thread: ends RunLoop and refuses further requests and tasks.
    void CloseLoop() { loop_.Close(); }

    // Test seam: called after each step of a settings save that writes, where a kill
    // could follow: the backup's own steps (see BackupFiles::SetStepHook), "written"
    // (the new file complete and synced beside the old), "renamed" (the new file in
    // place), in that order. The backup's own
    // steps (see BackupFiles::SetStepHook), "renamed" (the new file in place). An
    // exception thrown from it ends the save there, as a kill would.
    void SetSaveStepHook(std::function<void(const std::string& step)> hook) { settingsFile_.SetStepHook(std::move(hook)); }

private:
    // Lets every persisting service scrub the backups given (clear-text secrets);
    // true when any changed.
    bool ScrubBackups(const std::vector<std::string>& backups);
    void ServeRequest(const RestCall& call, const RestCompletion& done);
    ParameterMap parameters_;
    std::vector<ServiceFactory> factories_;
    std::vector<std::shared_ptr<IService>> services_;  // creation order; owned for the host's life
    std::atomic<ServiceHostExitCode> exitCode_{-1};
    bool helpShown_ = false;
    EventLoop loop_;
    FiberScheduler fibers_;  // loop thread only
    IdleTrim idleTrim_{std::chrono::seconds(1)};  // loop thread only
    SettingsFile settingsFile_;  // loop thread only
};
