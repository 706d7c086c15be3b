/*
 * Builds the test hub: a ZevraNetwork over a ScriptedCommandLayer, and a ServiceHost whose
 * factories create the REST and auth services, the Zevra service over that network, a rules
 * service and, on request, a console. The constructor fills the host's parameters, writes an empty
 * settings file, initializes the host, scripts a GetLinkDelta answer for every device and connects
 * unless told not to. Requests go straight to the "Rest" service's OnRequest. AddDevice edits the
 * network's device list, and Message calls the device's OnMessage directly. The destructor closes
 * the host.
 */
#include "tests/services/ZevraHub.h"

#include <gtest/gtest.h>

#include <iostream>

#include "dwserver/host/IHttpRequestProcessor.h"
#include "dwserver/host/IRulesService.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/network/ZevraDeviceList.h"
#include "dwserver/services/ConsoleService.h"
#include "tests/support/NullRulesService.h"
#include "tests/support/TestEnvironment.h"

using namespace Zevra;

namespace servicetest {

json_node_ptr Reply::Json() const
{
    try {
        return json_load(body);
    } catch (const json_exception& e) {
        // A failed parse records a non-fatal failure and returns an empty object, so the test can
        // go on and report more.
        ADD_FAILURE() << "not JSON (" << e.what() << "): " << body;
        return json_create_object();
    }
}

json_object_ptr Reply::Object() const
{
    const json_node_ptr node = Json();
    // Any other node kind, such as an array, is reported the same way.
    if (node->is_object()) return std::static_pointer_cast<json_object_node>(node);
    ADD_FAILURE() << "not a JSON object: " << body;
    return json_create_object();
}

ZevraPropertyList Properties(std::initializer_list<std::pair<const char*, int>> entries)
{
    ZevraPropertyList list;
    for (const auto& entry : entries) list.Value(entry.first, entry.second);
    return list;
}

Credentials Admin() { return Credentials{"admin", "#qwzkta7391"}; }

ZevraHub::ZevraHub(HubOptions options)
{
    auto layer = std::make_unique<ScriptedCommandLayer>();
    // The raw pointer is taken before the layer's ownership moves into the network.
    layer_ = layer.get();
    network_ = std::make_shared<ZevraNetwork>(std::move(layer));

    std::vector<ServiceFactory> factories = {
        CreateRestService, CreateAuthService,
        [this, prepare = options.prepare](IServiceHost& host) {
            // service_ is set only when the host runs this factory; prepare runs on the new
            // service before the host gets it.
            service_ = std::make_shared<ZevraService>(host, network_);
            if (prepare) prepare(*service_);
            return std::static_pointer_cast<IService>(service_);
        },
        [rules = options.rules](IServiceHost&) {
            // With no rules option, a NullRulesService fills the "Rules" slot.
            return rules ? rules : std::static_pointer_cast<IService>(std::make_shared<NullRulesService>());
        }};
    if (options.console) {
        // A null consoleOutput falls back to std::cout.
        std::ostream* output = options.consoleOutput ? options.consoleOutput : &std::cout;
        factories.push_back([output](IServiceHost& host) {
            return std::static_pointer_cast<IService>(std::make_shared<ConsoleService>(host, *output));
        });
    }
    host_ = std::make_unique<ServiceHost>(factories);

    ParameterMap& parameters = host_->Parameters();
    parameters["ConfigPath"] = HUB_SOURCE_DIR "/config/config.xml";
    parameters["Connection"] = "";
    parameters["NoRegister"] = "true";
    // A settings file without accounts: the accounts then hold the built-in administrator.
    TestEnvironment::WriteText("hub-settings.xml", "<Settings />");
    parameters["SettingsPath"] = "hub-settings.xml";
    // Option parameters are applied after the hub's own, so they override any key with the same
    // name.
    for (const auto& entry : options.parameters) parameters[entry.first] = entry.second;
    host_->Initialize();
    // Link tables are read as a device reports its change counter.
    layer_->Answer(ScriptedCommandLayer::CONSTANT_AnyDevice, "GetLinkDelta", Properties({{"LinkDelta", 1}}));
    if (options.connect) Connect();
}

void ZevraHub::Connect()
{
    layer_->trx = Properties({{"FromAddress", CONSTANT_Trx},
                              {"DevCat", TrxIdentity().DevCat()},
                              {"SubCat", TrxIdentity().SubCat()},
                              {"FirmwareVersion", TrxIdentity().FirmwareVersion()}});
    network_->Connect("(scripted)");
    layer_->calls.clear();
}

ZevraHub::~ZevraHub() { host_->Close(); }

Reply ZevraHub::Request(const std::string& method, const std::string& target, const std::string& body,
                        const Credentials& credentials)
{
    Reply reply;
    std::string output;
    auto& rest = ServiceAs<IHttpRequestProcessor>(host_->GetService("Rest"));
    // handled is false when the REST service does not take the request; the body is whatever it
    // wrote.
    reply.handled = rest.OnRequest(method, target, body, credentials, reply.contentType, output);
    reply.body = output;
    return reply;
}

Reply ZevraHub::Get(const std::string& target, const Credentials& credentials)
{
    return Request("GET", target, std::string(), credentials);
}

Reply ZevraHub::Post(const std::string& target, const std::string& body, const Credentials& credentials)
{
    return Request("POST", target, body, credentials);
}

ZevraDevice& ZevraHub::AddDevice(int address, const ZevraDeviceIdentity& identity, const std::string& name,
                                 const std::string& location)
{
    ZevraDeviceList& list = network_->DeviceList();
    // The device must be in the list before it can be fetched and set up.
    list.AddDevice(address);
    ZevraDevice& device = list.Device(address);
    device.SetCategory(identity);
    device.Name(name);
    device.Location(location);
    return device;
}

void ZevraHub::Message(int address, const std::string& name, const ZevraPropertyList& properties, const std::string& command)
{
    // The address must already be in the list, for example through AddDevice.
    ZevraDevice& device = network_->DeviceList().Device(address);
    ZevraMessageResult result(command, command.empty() ? 0 : 1, device, name, properties);
    device.OnMessage(result, std::string());
}

}
