#pragma once
// The service that owns the device network and makes the devices reachable from
// outside: the REST commands under "zevra/", the listener channels fed by device
// events, and the device and group settings.
#include <memory>

#include "dwserver/host/IAlarmService.h"
#include "dwserver/host/IPersistService.h"
#include "dwserver/host/ServiceBase.h"
#include "dwserver/network/GroupManager.h"
#include "dwserver/network/IZevraDeviceEvents.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/services/DeviceCommandHandlers.h"
#include "dwserver/services/DeviceManagementHandlers.h"
#include "dwserver/services/DeviceParameters.h"
#include "dwserver/services/DevicePropertyHandlers.h"
#include "dwserver/services/GroupHandlers.h"
#include "dwserver/services/INetworkValues.h"
#include "dwserver/services/IZevraService.h"
#include "dwserver/services/ListenerChannels.h"
#include "dwserver/services/ListenerHandlers.h"
#include "dwserver/services/ModemDirectHandlers.h"
#include "dwserver/services/Registration.h"
#include "dwserver/services/ReplyWriter.h"
#include "dwserver/services/rulehandlers/ZevraDeviceTrigger.h"

namespace Zevra {
class ZevraNetwork;
}

// Used on the service loop thread only: REST handlers, device events, start and end.
class ZevraService : public ServiceBase<ZevraService>,
                     public IPersistService,
                     public IZevraService,
                     public Zevra::IZevraDeviceEvents,
                     public IAlarmClient {
public:
    // Takes the network over; dwserver passes a new network, tests one over a scripted
    // command layer. The service holds it as IZevraNetwork; only zevra/direct gets
    // its diagnostics.
    ZevraService(IServiceHost& host, std::shared_ptr<Zevra::ZevraNetwork> network);
    ~ZevraService() override;

    // IService
    void Close() override;
    const char* DependsOn() override { return "Rest Rules"; }
    void Initialize(ParameterMap& parameters) override;
    const char* Key() override { return "Zevra"; }
    void Loaded(ParameterMap& parameters) override;
    void InitializeHandlers() override;

    // IPersistService: "/Settings/Zevra/Devices" (or the older "/Settings/Devices") and the groups.
    void Load(Xml::XmlDocument& document) override;
    void Save(Xml::XmlWriter& writer) override;

    // IZevraService
    Zevra::IZevraNetwork& ZevraNetwork() override { return *network_; }

    // IZevraDeviceEvents: messages go to the device trigger, then to the listener channels.
    void OnCommandComplete(Zevra::ZevraCommandResult& result) override {}
    void OnCommandFailed(Zevra::ZevraCommandResult& result) override {}
    void OnMessage(Zevra::ZevraMessageResult& result) override;

    // IAlarmClient: the hourly registration.
    std::string GetAlarmName(const DateTime& time) override { return "Registration"; }
    void OnAlarm(const DateTime& time) override { Register(); }

    static constexpr const char* CONSTANT_HubType = "Palvo";
    // Reports the hub to the registration service ("RegistrationHost") off the loop and
    // sets the next report an hour later, whatever the outcome. Without a host, logs
    // once that registration is not configured and sends nothing.
    void Register();
    void Register(const std::string& hubType);
    // Where the reported address, mask, gateway and MAC come from; before Loaded, so
    // tests can replace the interface. Null: the interface "NetworkInterface".
    void NetworkValuesSource(std::unique_ptr<INetworkValues> source) { networkValues_ = std::move(source); }
    // Waits for a report on its way (tests).
    void WaitForRegistration();

    ListenerChannels& Listener() { return listener_; }
    // Null before InitializeHandlers.
    std::shared_ptr<ZevraDeviceTrigger> DeviceTrigger() const { return deviceTrigger_; }
    Zevra::GroupManager& Groups() { return groups_; }

private:
    template <typename Part>
    static Handler Bind(Part ZevraService::*part, bool (Part::*method)(ParameterMap&, std::ostream&));

    std::shared_ptr<Zevra::IZevraNetwork> network_;  // owned for the service's life
    Zevra::GroupManager groups_;                       // on network_
    ListenerChannels listener_;
    ReplyWriter writer_;
    DeviceParameters devices_;
    // The REST handlers, each borrowing the parts above.
    DeviceCommandHandlers commandHandlers_;
    DeviceManagementHandlers managementHandlers_;
    DevicePropertyHandlers propertyHandlers_;
    GroupHandlers groupHandlers_;
    ListenerHandlers listenerHandlers_;
    ModemDirectHandlers directHandlers_;
    std::shared_ptr<ZevraDeviceTrigger> deviceTrigger_;  // also in the trigger list, from InitializeHandlers
    // The URL of one report, from the values of the moment; raises what a step raises.
    std::string RegistrationUrl(const std::string& hubType);
    void SetRegistrationAlarm();

    int registrationPort_ = 0;
    std::string registrationHost_;
    bool notConfiguredLogged_ = false;
    std::unique_ptr<INetworkValues> networkValues_;  // from Loaded when registering
    std::shared_ptr<IAlarmService> alarms_;          // the service "Alarm", from Loaded to Close; may be null
    std::unique_ptr<Registration> registration_;     // its thread may set the next alarm
    bool listening_ = false;  // registered with the device list
};
