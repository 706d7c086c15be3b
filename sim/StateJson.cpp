/*
 * Builds the JSON that the control API returns from the house's current state, reading each model
 * and creating fresh nodes on every call. HouseView combines the modem view and one device view
 * per device; each device and modem view embeds LinksView of its own link memory. Bytes and memory
 * addresses go out as hex strings, levels and counts as numbers. Fields that only some devices or
 * faults have are added only when they apply, so a field missing from the output means the device
 * or fault does not have it.
 */
#include "sim/StateJson.h"

#include <cstdio>

#include "sim/HexText.h"

namespace trxsim {

namespace {
std::string Hex16(std::uint16_t value)
{
    // Four hex digits plus the terminator fit in five chars, and a 16-bit value never needs more,
    // e.g. 0x0FF7 gives "0FF7".
    char text[5];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Uses the same hex text HexText gives byte strings, so single bytes read like the longer hex
// fields.
std::string Hex8(std::uint8_t value) { return HexText::Format({value}); }

void AddIdentity(json_object_node& object, const Identity& identity)
{
    object.set_string("category", Hex8(identity.category));
    object.set_string("subcategory", Hex8(identity.subcategory));
    object.set_string("firmware", Hex8(identity.firmware));
}

json_object_ptr ThermostatView(const ThermostatState& thermostat)
{
    // Indexed by the enum value: Off 0, Auto 1, Heat 2, Cool 3 match this order, and masking with
    // 3 keeps any value within the four names.
    static const char* modes[] = {"off", "auto", "heat", "cool"};
    auto object = std::make_shared<json_object_node>();
    object->set_string("mode", modes[static_cast<int>(thermostat.system) & 3]);
    object->set_string("fan", thermostat.fanOn ? "on" : "auto");
    object->set_string("units", thermostat.celsius ? "celsius" : "fahrenheit");
    object->set_number("cool", thermostat.coolSetpoint);
    object->set_number("heat", thermostat.heatSetpoint);
    // Tenths become a decimal in the display unit, e.g. 215 becomes 21.5.
    object->set_number("temperature", thermostat.temperatureTenths / 10.0);
    object->set_number("humidity", thermostat.humidity);
    object->set_bool("energySaving", thermostat.energySaving);
    object->set_number("setback", thermostat.setback);
    object->set_number("minimumOnOff", thermostat.minimumOnOff);
    object->set_bool("reporting", thermostat.reporting);
    object->set_bool("cooling", thermostat.cooling);
    object->set_bool("heating", thermostat.heating);
    return object;
}
}

json_array_ptr StateJson::LinksView(const LinkMemory& memory)
{
    auto links = std::make_shared<json_array_node>();
    // Records past EndIndex are not listed.
    const int end = memory.EndIndex();
    for (int i = 0; i < end; ++i) {
        const LinkRecord record = memory.Record(i);
        json_object_node& entry = links->insert_object();
        entry.set_number("index", i);
        entry.set_string("memory", Hex16(memory.RecordAddress(i)));
        entry.set_string("flags", Hex8(record.flags));
        // The controller bit is only consulted for records in use, so a free record always shows
        // "free".
        entry.set_string("type", !record.InUse() ? "free" : record.IsController() ? "controller" : "responder");
        entry.set_number("group", record.group);
        entry.set_string("address", record.address.ToString());
        json_array_node& data = entry.insert_array("data");
        data.insert_number(record.data1);
        data.insert_number(record.data2);
        data.insert_number(record.data3);
    }
    return links;
}

json_object_ptr StateJson::DeviceView(const SimDevice& device)
{
    auto object = std::make_shared<json_object_node>();
    object->set_string("address", device.Address().ToString());
    object->set_string("kind", device.Kind().name);
    object->set_string("name", device.name);
    AddIdentity(*object, device.GetIdentity());
    object->set_number("engine", device.engineVersion);
    object->set_bool("checksum", device.NeedsChecksum());
    object->set_bool("batteryPowered", device.Kind().batteryPowered);
    object->set_number("operatingFlags", device.operatingFlags);
    // These four fields appear only for devices with a main load; others omit them.
    if (device.HasLoad(SimDevice::MainLoad)) {
        object->set_number("level", device.Level(SimDevice::MainLoad));
        object->set_number("onLevel", device.defaultOnLevel);
        object->set_number("rampRate", device.rampRate);
        object->set_number("led", device.ledBrightness);
    }
    if (device.HasLoad(SimDevice::FanLoad)) object->set_number("fan", device.Level(SimDevice::FanLoad));
    // groupsOn is always present, possibly empty; the loop runs to the kind's group count, while
    // GroupOn reports false beyond group 8.
    json_array_node& groupsOn = object->insert_array("groupsOn");
    for (int group = 1; group <= device.Kind().groups; ++group)
        if (device.GroupOn(group)) groupsOn.insert_number(group);
    // The thermostat object appears only when the device holds thermostat state.
    if (device.Thermostat()) object->insert_node("thermostat", ThermostatView(*device.Thermostat()));
    object->set_number("linkDelta", device.Links().LinkDelta());
    object->insert_node("links", LinksView(device.Links()));
    return object;
}

json_object_ptr StateJson::ModemView(const SimModem& modem, const Linking& linking)
{
    auto object = std::make_shared<json_object_node>();
    object->set_string("address", modem.Address().ToString());
    object->set_string("kind", "modem");
    AddIdentity(*object, modem.GetIdentity());
    object->set_string("configuration", Hex8(modem.configFlags));
    // Whether the modem waits to link comes from Linking, not from the modem's own state.
    object->set_bool("linking", linking.ModemWaiting());
    object->set_number("beeps", modem.beeps);
    object->set_number("linkDelta", modem.Links().LinkDelta());
    object->insert_node("links", LinksView(modem.Links()));
    return object;
}

json_object_ptr StateJson::HouseView(const House& house, const Linking& linking)
{
    auto object = std::make_shared<json_object_node>();
    object->insert_node("modem", ModemView(house.Modem(), linking));
    json_array_node& devices = object->insert_array("devices");
    // Devices appear in the order House::Devices yields them.
    for (const SimDevice* device : house.Devices()) devices.insert_node(DeviceView(*device));
    return object;
}

json_object_ptr StateJson::FaultsView(const FaultPlan& faults)
{
    auto object = std::make_shared<json_object_node>();
    json_array_node& list = object->insert_array("faults");
    // Every active fault lists its kind and remaining count; the device, code, pause and noise
    // fields appear only for the kinds that carry them.
    for (const Fault& fault : faults.Active()) {
        json_object_node& entry = list.insert_object();
        entry.set_string("kind", FaultPlan::Name(fault.kind));
        entry.set_number("count", fault.remaining);
        if (FaultPlan::ConcernsDevice(fault.kind)) entry.set_string("device", fault.device.ToString());
        if (fault.kind == FaultKind::Nak) entry.set_string("code", Hex8(fault.code));
        if (fault.kind == FaultKind::Split) entry.set_number("pause", fault.pauseMilliseconds);
        if (fault.kind == FaultKind::Garbage) entry.set_string("bytes", HexText::Format(fault.noise));
    }
    return object;
}

}  // namespace trxsim
