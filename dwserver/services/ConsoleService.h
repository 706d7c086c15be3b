#pragma once
// Shows device traffic on standard output: every message a device sends on its own,
// with the device and its decoded properties. In quiet mode the log lines are kept
// off the console, so the terminal shows only these messages and a dot per message
// of a running command.
#include <iosfwd>
#include <memory>
#include <string>

#include "dwserver/host/IService.h"
#include "dwserver/host/IServiceHost.h"
#include "dwserver/network/IZevraDeviceEvents.h"

namespace Zevra {
class IZevraDevice;
class IZevraNetwork;
}

class ConsoleService : public IService, public Zevra::IZevraDeviceEvents {
public:
    // output is borrowed for the service's life (standard output in dwserver).
    ConsoleService(IServiceHost& host, std::ostream& output);

    void Close() override;
    const char* DependsOn() override { return "Zevra Rest"; }
    void Initialize(ParameterMap& parameters) override;
    const char* Key() override { return "Console"; }
    void Loaded(ParameterMap& parameters) override {}

    void OnCommandComplete(Zevra::ZevraCommandResult& result) override;
    void OnCommandFailed(Zevra::ZevraCommandResult& result) override;
    void OnMessage(Zevra::ZevraMessageResult& result) override;

    bool Echo() const { return echo_; }
    bool Quiet() const { return quiet_; }
    bool Rethrow() const { return rethrow_; }

    // "Lamp [1A.2B.3C]", or "Kitchen: Lamp [1A.2B.3C]" with a location.
    static std::string DisplayText(const Zevra::IZevraDevice& device);

private:
    Zevra::IZevraNetwork& Network();
    std::string Heading(const Zevra::ZevraMessageResult& result);

    IServiceHost& host_;
    std::ostream& output_;
    std::shared_ptr<IService> zevra_;  // held from Initialize to Close
    std::shared_ptr<IService> rest_;   // held from Initialize to Close
    bool echo_ = false;
    bool quiet_ = false;
    bool rethrow_ = false;
    bool listening_ = false;
};
