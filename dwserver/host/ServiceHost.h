#pragma once
// The dwserver process's host: its parameters, its seven services, the settings
// file they share and the service loop.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/iless.h"
#include "dwserver/host/IServiceHost.h"
#include "dwserver/host/LoopInbox.h"

using ServiceFactory = std::function<std::shared_ptr<IService>(IServiceHost&)>;

class ServiceHost : public IServiceHost {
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
    // A copy of the parameter; an absent name reads as empty.
    std::string Params(const std::string& name);
    ParameterMap& Parameters() { return parameters_; }

    void Initialize();
    void Close();
    void CreateServices();
    void LoadSettings();

    // One turn of the service loop after the network's update: the waiting REST
    // request, the settings save after a successful POST, the posted tasks.
    void ServeRequests();
    // Waits until the next turn is due or work arrives.
    void WaitForWork();

    LoopInbox& Inbox() { return inbox_; }

private:
    ParameterMap parameters_;
    std::vector<ServiceFactory> factories_;
    std::vector<std::shared_ptr<IService>> services_;  // creation order; owned for the host's life
    std::atomic<ServiceHostExitCode> exitCode_{-1};
    LoopInbox inbox_;
};
