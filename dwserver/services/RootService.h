#pragma once
// The service "Root": the hub's clock, the wired network settings, the TLS front
// end's port and the versions, and the hand-over of an update or a rollback to the
// program that started dwserver (through the exit code).
#include <memory>
#include <string>

#include "common/CommandRunner.h"
#include "common/fiber/BlockingCall.h"
#include "dwserver/host/IAlarmService.h"
#include "dwserver/host/LoopPoster.h"
#include "dwserver/host/ServiceBase.h"
#include "dwserver/services/root/PendingCommands.h"
#include "dwserver/services/root/PortFile.h"

class RootService : public ServiceBase<RootService>, public IAlarmClient {
public:
    explicit RootService(IServiceHost& host);

    // IService
    void Close() override;
    const char* DependsOn() override { return ""; }
    void Initialize(ParameterMap& parameters) override;
    const char* Key() override { return "Root"; }
    void InitializeHandlers() override;

    // IAlarmClient: the alarm runs the network commands of the last settings change.
    std::string GetAlarmName(const DateTime& time) override { return "RootService"; }
    void OnAlarm(const DateTime& time) override;

    // Relative to dwserver's working directory, which is its version's folder.
    static const char* const StunnelPath;

private:
    bool OnRollback(ParameterMap& parameters, std::ostream& output);
    bool OnSettingsGet(ParameterMap& parameters, std::ostream& output);
    bool OnSettingsPost(ParameterMap& parameters, std::ostream& output);
    bool OnTimeGet(ParameterMap& parameters, std::ostream& output);
    bool OnTimePost(ParameterMap& parameters, std::ostream& output);
    bool OnUpdate(ParameterMap& parameters, std::ostream& output);

    void RunAdditionalUpdates(const std::string& updateVersion);
    // The system's commands may take their time (a network script, an update script):
    // on a fiber they run off the loop while it serves others.
    int RunCommand(const Command& command) const;

    std::shared_ptr<IService> alarm_;  // held from Initialize to Close
    PortFile portFile_{StunnelPath};
    PendingCommands pending_;
    LoopPoster loop_{host};  // closed in Close: a command still running then posts nothing
    BlockingCall offLoop_{loop_.AsPost()};
};
