/*
 * Connects the Zevra network to the service host. The constructor builds handler groups over one
 * network, its group and device models and one shared reply writer. InitializeHandlers binds each
 * REST route to a method of one of those groups and registers the rule actions and the device
 * trigger. Initialize loads the configuration and starts listening to devices. Loaded connects and
 * starts registration, and each attempt sets the next registration alarm. Close tears things down
 * in a fixed order that ends with the network.
 */
#include "dwserver/services/ZevraService.h"

#include <boost/format.hpp>

#include "common/ErrorText.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/xml/Xml.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/network/ZevraNetwork.h"
#include "dwserver/services/InterfaceNetworkValues.h"
#include "dwserver/services/LinkTimingParameters.h"
#include "dwserver/services/RegistrationQuery.h"
#include "dwserver/upnp/NetworkInformation.h"
#include "dwserver/services/rulehandlers/ZevraDeviceAction.h"
#include "dwserver/services/rulehandlers/ZevraGroupAction.h"

using namespace Zevra;

std::shared_ptr<IService> CreateZevraService(IServiceHost& host)
{
    // Serial data wakes the service loop, whose turn then frames it.
    return std::make_shared<ZevraService>(host, std::make_shared<Zevra::ZevraNetwork>([&host] { host.PostTask([] {}); }));
}

ZevraService::ZevraService(IServiceHost& host, std::shared_ptr<Zevra::ZevraNetwork> network)
    : ServiceBase<ZevraService>(host),
      network_(network ? network : throw ArgumentNullException("network")),
      groups_(*network_),
      devices_(*network_),
      commandHandlers_(devices_, writer_),
      managementHandlers_(*network_, devices_, writer_, *this),
      propertyHandlers_(devices_, writer_),
      groupHandlers_(*network_, groups_, writer_),
      listenerHandlers_(listener_, devices_, writer_),
      directHandlers_(*network, writer_)
{
}

ZevraService::~ZevraService() = default;

template <typename Part>
ZevraService::Handler ZevraService::Bind(Part ZevraService::*part, bool (Part::*method)(ParameterMap&, std::ostream&))
{
    // Example: Bind(management, &M::OnAdd) gives a handler that calls
    // service.managementHandlers_.OnAdd(parameters, output); member pointers let one handler serve
    // any ZevraService.
    return [part, method](ZevraService& service, ParameterMap& parameters, std::ostream& output) {
        return ((service.*part).*method)(parameters, output);
    };
}

void ZevraService::InitializeHandlers()
{
    using C = DeviceCommandHandlers;
    using M = DeviceManagementHandlers;
    using P = DevicePropertyHandlers;
    using G = GroupHandlers;
    using L = ListenerHandlers;
    using D = ModemDirectHandlers;
    const auto commands = &ZevraService::commandHandlers_;
    const auto management = &ZevraService::managementHandlers_;
    const auto properties = &ZevraService::propertyHandlers_;
    const auto groups = &ZevraService::groupHandlers_;
    const auto listen = &ZevraService::listenerHandlers_;
    const auto direct = &ZevraService::directHandlers_;

    RestCommand("zevra/add", "device sync=false devCat=0 subCat=0 firmwareVersion=0 checksum=true", Post,
                Bind(management, &M::OnAdd));
    RestCommand("zevra/command", "device key *", Get, Bind(commands, &C::OnCommand));
    // The same route takes different parameter lists for Get and Post.
    RestCommand("zevra/command", "device key response=false *", Post, Bind(commands, &C::OnCommand));
    RestCommand("zevra/describe", "device=*", Get, Bind(management, &M::OnDescribe));
    RestCommand("zevra/direct", "", Get, Bind(direct, &D::OnDirectGet));
    // Raw frames go to the modem unchecked: for administrators only.
    RestCommand("zevra/direct", "command='' clear=false", Post, Bind(direct, &D::OnDirectPost), true);
    RestCommand("zevra/group_command", "group command", Get, Bind(groups, &G::OnGroupCommand));
    RestCommand("zevra/group", "group", Get, Bind(groups, &G::OnGroupGet));
    RestCommand("zevra/group", "group=-1 sync=false", Post, Bind(groups, &G::OnGroupPost));
    RestCommand("zevra/group_list", "sync=false", Get, Bind(groups, &G::OnGroupList));
    RestCommand("zevra/identify", "device", Post, Bind(commands, &C::OnIdentify));
    RestCommand("zevra/link", "controller responder group=1 data1=255 data2=0 data3=0 cdata1=1 cdata2=0 cdata3=0", Post,
                Bind(management, &M::OnLink));
    RestCommand("zevra/list", "", Get, Bind(management, &M::OnList));
    RestCommand("zevra/listen", "channel=", Get, Bind(listen, &L::OnListenGet));
    RestCommand("zevra/listen", "device=* message=* capacity=4 persistent=false", Post, Bind(listen, &L::OnListenPost));
    RestCommand("zevra/property", "device=* key=*", Get, Bind(properties, &P::OnPropertyGet));
    RestCommand("zevra/property", "device *", Post, Bind(properties, &P::OnPropertyPost));
    RestCommand("zevra/remove", "device sync=false", Post, Bind(management, &M::OnRemove));
    RestCommand("zevra/status", "device=*", Get, Bind(commands, &C::OnStatus));
    RestCommand("zevra/sync", "device=*", Post, Bind(management, &M::OnSync));
    RestCommand("zevra/unlink", "controller responder group=1", Post, Bind(management, &M::OnUnlink));

    // The rules engine also finds the actions under their older dotted names.
    Action(std::make_shared<ZevraDeviceAction>(*network_));
    Action(std::make_shared<ZevraGroupAction>(*network_, groups_));
    // The trigger's jobs are posted to the host loop rather than run on the thread that hands them
    // over.
    deviceTrigger_ = std::make_shared<ZevraDeviceTrigger>(*network_, [this](std::function<void()> job) {
        host.PostTask(std::move(job));
    });
    Trigger(deviceTrigger_);
}

void ZevraService::Initialize(ParameterMap& parameters)
{
    // listening_ records that the listener was added, so Close removes it only then and only once.
    network_->Devices().AddListener(this);
    listening_ = true;
    // Only the exact text "true" turns on indented replies.
    writer_.Formatted(parameters["FormattedOutput"] == "true");
    network_->Timings(LinkTimingsFromParameters(parameters));
    const std::string configPath = parameters["ConfigPath"];
    // An empty ConfigPath falls back to config.xml among the resources.
    network_->LoadConfig(configPath.empty() ? Utilities::GetResourcePath("config.xml") : configPath);
    ServiceBase<ZevraService>::Initialize(parameters);
}

void ZevraService::Loaded(ParameterMap& parameters)
{
    ServiceBase<ZevraService>::Loaded(parameters);
    const std::string connection = parameters["Connection"];
    if (!connection.empty()) network_->Connect(connection);
    // Only "true" turns registration off; registration_ stays null then, and Register does
    // nothing.
    if (parameters["NoRegister"] != "true") {
        // The HTTP server reports an unusable port itself; the registration then shows 0.
        if (!Utilities::TryParseDecimal(parameters["ServerPort"], registrationPort_)) registrationPort_ = 0;
        registrationHost_ = parameters["RegistrationHost"];
        // A networkValues_ that is already set is kept.
        if (!networkValues_) {
            const std::string interfaceName = parameters["NetworkInterface"];
            networkValues_ = std::make_unique<InterfaceNetworkValues>(
                interfaceName.empty() ? Net::NetworkInformation::CONSTANT_DefaultInterface : interfaceName);
        }
        try {
            // The cast gives null when the service is not an IAlarmService, and a null alarms_
            // turns SetRegistrationAlarm into nothing.
            alarms_ = std::dynamic_pointer_cast<IAlarmService>(host.GetService("Alarm"));
        } catch (const KeyNotFoundException&) {
            // Without the alarm service the hub registers once, at start.
        }
        // The Registration is created even when the host is empty, so Register can log the missing
        // configuration.
        registration_ = std::make_unique<Registration>(registrationHost_, parameters["RegistrationCaFile"]);
        Register();
    }
}

void ZevraService::Register() { Register(CONSTANT_HubType); }

void ZevraService::Register(const std::string& hubType)
{
    if (!registration_) return;  // registration is off, or the service has closed
    if (registrationHost_.empty()) {
        if (!notConfiguredLogged_)
            Log::Write("Registration is not configured (RegistrationHost is empty); nothing is sent.");
        // The flag keeps that message to one line across repeated attempts.
        notConfiguredLogged_ = true;
        return;
    }
    Log::Write("Performing " + registrationHost_ + " registration...");
    std::string url;
    try {
        // Url throws for a host it refuses; the alarm is still set so that a later attempt can
        // follow.
        url = RegistrationUrl(hubType);
    } catch (...) {
        Log::Write(Log::Error, registrationHost_ + " registration failed. " + CurrentErrorText());
        SetRegistrationAlarm();
        return;
    }
    Log::Write(url);
    // done sets the next alarm after the report, or at once when this report is skipped.
    registration_->Send(url, [this] { SetRegistrationAlarm(); });
}

std::string ZevraService::RegistrationUrl(const std::string& hubType)
{
    // Without a networkValues_, the address, mask, gateway and MAC stay empty.
    const NetworkValues values = networkValues_ ? networkValues_->Read() : NetworkValues();
    VersionInfo versions;
    host.GetVersionInfo(versions);
    std::string imageVersion;
    // The path is relative to the working directory. A missing file or a missing /Image node
    // leaves imageVersion empty, which AppVersion replaces with the default.
    if (Utilities::FileExists("../../image.xml")) {
        Xml::XmlDocument image;
        image.Load("../../image.xml");
        const Xml::XmlNode node = image.SelectSingleNode("/Image");
        if (!node.Empty()) imageVersion = node.GetAttribute("Version");
    }
    RegistrationFacts facts;
    facts.address = values.address;
    facts.port = registrationPort_;
    std::string modem;
    try {
        modem = network_->TrxDevice().ToString();
    } catch (const InvalidOperationException&) {
        // No modem answered: the hub still reports itself, by its MAC alone.
    }
    // With no modem, modem stays empty and the identity is the six MAC digits alone.
    facts.identity = RegistrationQuery::Identity(values.mac, modem);
    facts.hubType = hubType;
    facts.mask = values.mask;
    facts.gateway = values.gateway;
    facts.appVersion = RegistrationQuery::AppVersion(imageVersion);
    facts.firmware = RegistrationQuery::Firmware(versions.server.version, versions.config.version);
    return RegistrationQuery::Url(registrationHost_, facts);
}

// Called on the report's thread as well: the alarm service takes alarms from any thread.
void ZevraService::SetRegistrationAlarm()
{
    // Without the alarm service no later attempt is scheduled.
    if (!alarms_) return;
    DateTime next = DateTime::Now();
    next += TimeSpan(0, 1, 0, 0, 0);
    alarms_->SetAlarm(this, next);
}

void ZevraService::WaitForRegistration()
{
    // Blocks until a report that is in progress has ended.
    if (registration_) registration_->Wait();
}

void ZevraService::Load(Xml::XmlDocument& document)
{
    Xml::XmlNode devices = document.SelectSingleNode("/Settings/Zevra/Devices");
    // An older file keeps its devices under /Settings/Devices; Save writes only the Zevra element,
    // so such a file takes the newer layout the next time it is saved.
    if (devices.Empty()) devices = document.SelectSingleNode("/Settings/Devices");
    network_->LoadSettings(devices);
    groups_.Load(document);
}

void ZevraService::Save(Xml::XmlWriter& writer)
{
    // Devices and groups are written inside one Zevra element, which Load looks in first.
    writer.WriteStartElement("Zevra");
    network_->SaveSettings(writer);
    groups_.Save(writer);
    writer.WriteEndElement();
}

void ZevraService::Close()
{
    // A report on its way may still set an alarm: it ends before the alarms are cleared.
    registration_.reset();
    if (alarms_) {
        alarms_->ClearAlarms(this);
        alarms_.reset();
    }
    // The rules engine closes only the handlers it still holds, and this service
    // takes its own away first: pending stages and alarms end here.
    for (auto& action : actions) action->Close();
    for (auto& trigger : triggers) trigger->Close();
    ServiceBase<ZevraService>::Close();
    // The listener closes only after the base class has closed.
    listener_.Close();
    if (listening_) {
        listening_ = false;
        network_->Devices().RemoveListener(this);
    }
    // The network closes last, after every part that uses it.
    network_->Close();
}

void ZevraService::OnMessage(ZevraMessageResult& result)
{
    // deviceTrigger_ stays null until InitializeHandlers, and until then messages reach only the
    // listener.
    if (deviceTrigger_) deviceTrigger_->OnMessage(result);
    listener_.OnMessage(result);
}
