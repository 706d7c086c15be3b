#pragma once
#include <functional>
#include <memory>
#include <string>

#include "dwserver/host/IService.h"

// -1 while running; any other value ends the service loop and becomes the exit status.
using ServiceHostExitCode = int;

struct ComponentVersionInfo {
    std::string version;
    std::string update;
    std::string rollback;
};

struct VersionInfo {
    ComponentVersionInfo server;
    ComponentVersionInfo config;
};

// The view services get of the host.
class IServiceHost {
public:
    virtual ~IServiceHost() = default;
    virtual ServiceHostExitCode ExitCode() = 0;
    virtual void ExitCode(ServiceHostExitCode code) = 0;
    virtual std::shared_ptr<IService> GetService(const std::string& key) = 0;
    virtual void GetVersionInfo(VersionInfo& info) = 0;
    virtual void SaveSettings() = 0;
    // Runs the task on the service loop thread at its next turn; the network and the
    // devices have no lock, so other threads hand their work over this way.
    virtual void PostTask(std::function<void()> task) = 0;
};

// Views a service through one of its interfaces; a service without it is a failed
// view (a standard exception), as when a looked-up service is of the wrong kind.
template <typename T>
T& ServiceAs(const std::shared_ptr<IService>& service)
{
    return dynamic_cast<T&>(*service);
}
