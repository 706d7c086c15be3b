#include "sim/ControlApi.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include "sim/HexText.h"
#include "sim/StateJson.h"

namespace trxsim {

namespace {

// A request that cannot be carried out: its status and its reason.
struct Refusal {
    int status;
    std::string reason;
};

[[noreturn]] void Refuse(const std::string& reason, int status = 400) { throw Refusal{status, reason}; }

ControlReply Json(const json_node_ptr& node)
{
    return ControlReply{200, json_save(node, false)};
}

ControlReply Error(int status, const std::string& reason)
{
    json_object_node object;
    object.set_string("error", reason);
    return ControlReply{status, json_save(object, false)};
}

void Expect(const ParameterMap& parameters, const NameSet& allowed,
            const NameSet& required)
{
    for (const auto& parameter : parameters)
        if (!allowed.count(parameter.first)) Refuse("unknown parameter '" + parameter.first + "'");
    for (const std::string& name : required)
        if (!parameters.count(name)) Refuse("parameter '" + name + "' is missing");
}

const std::string* Find(const ParameterMap& parameters, const std::string& name)
{
    auto it = parameters.find(name);
    return it == parameters.end() ? nullptr : &it->second;
}

long Whole(const ParameterMap& parameters, const std::string& name, long fallback, long low, long high)
{
    const std::string* text = Find(parameters, name);
    if (!text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end || value < low || value > high)
        Refuse("parameter '" + name + "' must be a whole number " + std::to_string(low) + ".." + std::to_string(high));
    return value;
}

double Decimal(const std::string& name, const std::string& text, double low, double high)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(value) || value < low || value > high)
        Refuse("parameter '" + name + "' must be a number between " + std::to_string(int(low)) + " and " +
               std::to_string(int(high)));
    return value;
}

DeviceAddress AddressOf(const ParameterMap& parameters)
{
    DeviceAddress address;
    if (!DeviceAddress::TryParse(*Find(parameters, "device"), address))
        Refuse("parameter 'device' must be an address such as 1A.2B.3C");
    return address;
}

SimDevice& DeviceOf(House& house, const ParameterMap& parameters)
{
    const DeviceAddress address = AddressOf(parameters);
    SimDevice* device = house.Find(address);
    if (!device) Refuse("no device " + address.ToString() + " in the house", 404);
    return *device;
}

std::uint8_t ActionCommand(const std::string& action)
{
    if (action == "on") return 0x11;
    if (action == "fast-on") return 0x12;
    if (action == "off") return 0x13;
    if (action == "fast-off") return 0x14;
    Refuse("parameter 'action' must be on, off, fast-on or fast-off");
}

json_array_ptr AddressList(const std::vector<DeviceAddress>& addresses)
{
    auto list = std::make_shared<json_array_node>();
    for (DeviceAddress address : addresses) list->insert_string(address.ToString());
    return list;
}

}  // namespace

ControlReply ControlApi::Handle(const std::string& method, const std::string& path, const ParameterMap& parameters)
{
    using Handler = ControlReply (ControlApi::*)(const ParameterMap&);
    struct Route {
        const char* method;
        const char* path;
        Handler handler;
    };
    static const Route routes[] = {
        {"GET", "/devices", &ControlApi::Devices},     {"GET", "/device", &ControlApi::Device},
        {"POST", "/press", &ControlApi::Press},        {"POST", "/link", &ControlApi::Link},
        {"POST", "/thermostat", &ControlApi::Thermostat}, {"POST", "/modem", &ControlApi::ModemEvent},
        {"GET", "/faults", &ControlApi::Faults},       {"POST", "/fault", &ControlApi::AddFault},
        {"DELETE", "/fault", &ControlApi::ClearFaults},
    };
    bool pathKnown = false;
    for (const Route& route : routes) {
        if (path != route.path) continue;
        pathKnown = true;
        if (method != route.method) continue;
        try {
            return (this->*route.handler)(parameters);
        } catch (const Refusal& refusal) {
            return Error(refusal.status, refusal.reason);
        }
    }
    if (pathKnown) return Error(400, "method " + method + " is not allowed on " + path);
    return Error(404, "no resource " + path);
}

ControlReply ControlApi::Devices(const ParameterMap& parameters)
{
    Expect(parameters, {}, {});
    return Json(StateJson::HouseView(simulator_.GetHouse(), simulator_.GetLinking()));
}

ControlReply ControlApi::Device(const ParameterMap& parameters)
{
    Expect(parameters, {"device"}, {"device"});
    House& house = simulator_.GetHouse();
    if (AddressOf(parameters) == house.Modem().Address())
        return Json(StateJson::ModemView(house.Modem(), simulator_.GetLinking()));
    return Json(StateJson::DeviceView(DeviceOf(house, parameters)));
}

ControlReply ControlApi::Press(const ParameterMap& parameters)
{
    Expect(parameters, {"device", "button", "action"}, {"device", "action"});
    SimDevice& device = DeviceOf(simulator_.GetHouse(), parameters);
    const int button = static_cast<int>(Whole(parameters, "button", 1, 1, device.Kind().groups));
    const std::uint8_t command = ActionCommand(*Find(parameters, "action"));
    const std::vector<DeviceAddress> followed = simulator_.Press(device, static_cast<std::uint8_t>(button), command);
    auto object = StateJson::DeviceView(device);
    object->insert_node("followed", AddressList(followed));
    return Json(object);
}

ControlReply ControlApi::Link(const ParameterMap& parameters)
{
    Expect(parameters, {"device", "group"}, {"device"});
    SimDevice& device = DeviceOf(simulator_.GetHouse(), parameters);
    const int group = static_cast<int>(Whole(parameters, "group", 1, 0, 255));
    const bool linked = simulator_.HoldSetButton(device, static_cast<std::uint8_t>(group));
    json_object_node object;
    object.set_string("device", device.Address().ToString());
    object.set_number("group", group);
    object.set_bool("linked", linked);
    return ControlReply{200, json_save(object, false)};
}

ControlReply ControlApi::Thermostat(const ParameterMap& parameters)
{
    Expect(parameters, {"device", "temperature", "humidity", "heating", "cooling"}, {"device"});
    SimDevice& device = DeviceOf(simulator_.GetHouse(), parameters);
    ThermostatState* thermostat = device.Thermostat();
    if (!thermostat) Refuse("device " + device.Address().ToString() + " is no thermostat");
    const ThermostatState before = *thermostat;
    if (const std::string* text = Find(parameters, "temperature"))
        thermostat->temperatureTenths = static_cast<int>(std::lround(10 * Decimal("temperature", *text, -50, 150)));
    if (const std::string* text = Find(parameters, "humidity"))
        thermostat->humidity = static_cast<std::uint8_t>(Decimal("humidity", *text, 0, 100));
    thermostat->heating = Whole(parameters, "heating", thermostat->heating, 0, 1) != 0;
    thermostat->cooling = Whole(parameters, "cooling", thermostat->cooling, 0, 1) != 0;
    simulator_.ThermostatChanged(device, before);
    return Json(StateJson::DeviceView(device));
}

ControlReply ControlApi::ModemEvent(const ParameterMap& parameters)
{
    Expect(parameters, {"event"}, {"event"});
    const std::string& event = *Find(parameters, "event");
    if (event == "tapped")
        simulator_.ModemButton(0x02);
    else if (event == "held")
        simulator_.ModemButton(0x03);
    else if (event == "released")
        simulator_.ModemButton(0x04);
    else if (event == "reset")
        simulator_.ModemUserReset();
    else
        Refuse("parameter 'event' must be tapped, held, released or reset");
    json_object_node object;
    object.set_string("event", event);
    return ControlReply{200, json_save(object, false)};
}

ControlReply ControlApi::AddFault(const ParameterMap& parameters)
{
    Expect(parameters, {"kind", "count", "device", "code", "pause", "bytes"}, {"kind"});
    Fault fault;
    if (!FaultPlan::ParseKind(*Find(parameters, "kind"), fault.kind))
        Refuse("parameter 'kind' must be refuse, busy, drop-echo, drop-status, garbage, split, silent or nak");
    fault.remaining = static_cast<int>(Whole(parameters, "count", 1, 1, 1000));
    if (FaultPlan::ConcernsDevice(fault.kind)) {
        if (!Find(parameters, "device")) Refuse("a " + std::string(FaultPlan::Name(fault.kind)) + " fault needs 'device'");
        fault.device = DeviceOf(simulator_.GetHouse(), parameters).Address();
    } else if (Find(parameters, "device")) {
        Refuse("a " + std::string(FaultPlan::Name(fault.kind)) + " fault concerns no device");
    }
    if (const std::string* code = Find(parameters, "code")) {
        if (fault.kind != FaultKind::Nak || !HexText::TryParseByte(*code, fault.code))
            Refuse("parameter 'code' is a hexadecimal byte, for nak faults only");
    }
    if (Find(parameters, "pause")) {
        if (fault.kind != FaultKind::Split) Refuse("parameter 'pause' is for split faults only");
        fault.pauseMilliseconds = static_cast<int>(Whole(parameters, "pause", 1, 0, 5000));
    }
    if (const std::string* bytes = Find(parameters, "bytes")) {
        if (fault.kind != FaultKind::Garbage || !HexText::TryParse(*bytes, fault.noise) || fault.noise.empty() ||
            fault.noise.size() > 32)
            Refuse("parameter 'bytes' is 1 to 32 hexadecimal bytes, for garbage faults only");
    }
    simulator_.Faults().Add(fault);
    return Json(StateJson::FaultsView(simulator_.Faults()));
}

ControlReply ControlApi::ClearFaults(const ParameterMap& parameters)
{
    Expect(parameters, {}, {});
    simulator_.Faults().Clear();
    return Json(StateJson::FaultsView(simulator_.Faults()));
}

ControlReply ControlApi::Faults(const ParameterMap& parameters)
{
    Expect(parameters, {}, {});
    return Json(StateJson::FaultsView(simulator_.Faults()));
}

}  // namespace trxsim
