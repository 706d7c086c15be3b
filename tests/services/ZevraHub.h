#pragma once
// A hub for the service tests: the service host with the accounts, the REST service,
// a rules registry (by default one that keeps nothing), the Zevra service over the real device network
// (whose commands end as a ScriptedCommandLayer says) and, when asked, the console.
// Requests go through the REST service as the HTTP thread would hand them over.
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "common/json/json.h"
#include "dwserver/host/Credentials.h"
#include "dwserver/host/ServiceHost.h"
#include "dwserver/network/ZevraDeviceList.h"
#include "dwserver/network/ZevraNetwork.h"
#include "dwserver/protocol/ZevraDeviceIdentity.h"
#include "dwserver/services/ZevraService.h"
#include "tests/support/ScriptedCommandLayer.h"

namespace servicetest {

struct Reply {
    bool handled = false;
    std::string contentType;
    std::string body;
    // The body read as JSON; a body that is no JSON fails the test.
    json_node_ptr Json() const;
    json_object_ptr Object() const;
};

struct HubOptions {
    bool console = false;
    std::ostream* consoleOutput = nullptr;  // standard output when null
    ParameterMap parameters;                // on top of the hub's own
    bool connect = true;                    // connect at once (else call Connect)
    std::shared_ptr<IService> rules;        // the "Rules" service; null: one that keeps nothing
    std::function<void(ZevraService&)> prepare;  // runs on the new service before the host starts it
};

class ZevraHub {
public:
    static constexpr int CONSTANT_Trx = 0x112233;
    static constexpr int CONSTANT_Lamp = 0x1A2B3C;    // a dimmer
    static constexpr int CONSTANT_Switch = 0x2A1001;  // an on/off switch

    explicit ZevraHub(HubOptions options = HubOptions());
    ~ZevraHub();

    // Connects the network to a stand-in modem at CONSTANT_Trx.
    void Connect();

    Reply Get(const std::string& target, const Credentials& credentials = Credentials());
    Reply Post(const std::string& target, const std::string& body = std::string(),
               const Credentials& credentials = Credentials());

    // A device of the list, identified as that type.
    Zevra::ZevraDevice& AddDevice(int address, const Zevra::ZevraDeviceIdentity& identity, const std::string& name = "",
                                  const std::string& location = "");
    // A message the device sends on its own (no command waits for it), or one that
    // belongs to the named command.
    void Message(int address, const std::string& name, const Zevra::ZevraPropertyList& properties,
                 const std::string& command = std::string());

    ServiceHost& Host() { return *host_; }
    Zevra::ZevraNetwork& Network() { return *network_; }
    Zevra::ScriptedCommandLayer& Layer() { return *layer_; }
    ZevraService& Service() { return *service_; }

private:
    Reply Request(const std::string& method, const std::string& target, const std::string& body,
                  const Credentials& credentials);

    Zevra::ScriptedCommandLayer* layer_;  // owned by the network
    std::shared_ptr<Zevra::ZevraNetwork> network_;
    std::shared_ptr<ZevraService> service_;
    std::unique_ptr<ServiceHost> host_;
    bool closed_ = false;
};

inline Zevra::ZevraDeviceIdentity DimmerIdentity() { return Zevra::ZevraDeviceIdentity(0x01, 0x20, 0x45); }
inline Zevra::ZevraDeviceIdentity SwitchIdentity() { return Zevra::ZevraDeviceIdentity(0x02, 0x2A, 0x45); }
inline Zevra::ZevraDeviceIdentity TrxIdentity() { return Zevra::ZevraDeviceIdentity(0x03, 0x15, 0x9B); }

// A property list from name=value pairs.
Zevra::ZevraPropertyList Properties(std::initializer_list<std::pair<const char*, int>> entries);

// The administrator of a settings file without accounts.
Credentials Admin();

}
