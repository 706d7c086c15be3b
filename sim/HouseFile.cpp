/*
 * Loads a house description from JSON: the modem with its identity, configuration and link memory,
 * then up to MaxDevices devices with their identity, settings, loads, optional thermostat state
 * and link records. The anonymous Reader checks every value against its allowed type and range. On
 * a fault it throws an Exception that names the file and the path of the bad value, so the first
 * fault stops the load. Load reads the file under a size cap and passes the text to Parse, which
 * builds the modem first and then adds each device to the House.
 */
#include "sim/HouseFile.h"

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "common/Exception.h"
#include "common/json/json.h"
#include "sim/HexText.h"

namespace trxsim {

namespace {

// Names the place of a fault ("devices[2] (1A.2B.3C)") and throws with it.
class Reader {
public:
    // The file name is used only as the prefix of fault messages.
    explicit Reader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void Fail(const std::string& where, const std::string& what) const
    {
        // where is empty for faults of the whole file, and the message is then just the file and
        // the fault, as in House file 'x': not valid JSON (...).
        throw Exception("House file '" + file_ + "': " + (where.empty() ? "" : where + ": ") + what);
    }

    void OnlyMembers(const json_object_node& object, const std::set<std::string>& allowed, const std::string& where) const
    {
        // 'comment' is accepted on every checked object in addition to the listed members; any
        // other unknown member fails.
        for (const auto& member : object)
            if (member.first != "comment" && !allowed.count(member.first))
                Fail(where, "unknown member '" + member.first + "'");
    }

    const json_object_node& Object(const json_node_ptr& node, const std::string& where) const
    {
        if (!node->is_object()) Fail(where, "must be an object");
        return node->as_object();
    }

    // A byte: a number 0..255 or a text of one or two hexadecimal digits.
    std::uint8_t Byte(const json_object_node& object, const std::string& name, std::uint8_t fallback,
                      const std::string& where) const
    {
        // A missing member yields the fallback. A present member must be valid, and its path gains
        // the member name, as in devices[0] (1A.2B.3C).onLevel.
        if (!object.is_defined(name)) return fallback;
        return ByteOf(object.get_node(name), where + "." + name);
    }

    std::uint8_t ByteOf(const json_node_ptr& node, const std::string& where) const
    {
        if (node->is_number()) {
            const double value = node->as_number();
            // Fractions and values outside 0..255 are refused before the cast, so -1 or 255.5
            // never wrap into a byte.
            if (value < 0 || value > 255 || value != std::floor(value)) Fail(where, "must be a whole number 0..255");
            return static_cast<std::uint8_t>(value);
        }
        std::uint8_t byte;
        if (node->is_string() && HexText::TryParseByte(node->as_string(), byte)) return byte;
        // Fail never returns, so no value is needed after it.
        Fail(where, "must be a number 0..255 or a hexadecimal byte such as \"1C\"");
    }

    DeviceAddress Address(const json_object_node& object, const std::string& name, const std::string& where) const
    {
        // An address has no fallback: a missing one is always a fault.
        if (!object.is_defined(name)) Fail(where, "'" + name + "' is missing");
        const json_node_ptr& node = object.get_node(name);
        DeviceAddress address;
        if (!node->is_string() || !DeviceAddress::TryParse(node->as_string(), address))
            Fail(where + "." + name, "must be an address such as \"1A.2B.3C\"");
        return address;
    }

    std::string Text(const json_object_node& object, const std::string& name, const std::string& fallback,
                     const std::string& where) const
    {
        if (!object.is_defined(name)) return fallback;
        if (!object.is_string(name)) Fail(where + "." + name, "must be a text");
        return object.get_string(name);
    }

    bool Bool(const json_object_node& object, const std::string& name, bool fallback, const std::string& where) const
    {
        if (!object.is_defined(name)) return fallback;
        if (!object.is_bool(name)) Fail(where + "." + name, "must be true or false");
        return object.get_bool(name);
    }

    double Number(const json_object_node& object, const std::string& name, double fallback, double low, double high,
                  const std::string& where) const
    {
        if (!object.is_defined(name)) return fallback;
        if (!object.is_number(name)) Fail(where + "." + name, "must be a number");
        const double value = object.get_number(name);
        // Both bounds are inclusive.
        if (value < low || value > high)
            Fail(where + "." + name, "must lie between " + Format(low) + " and " + Format(high));
        return value;
    }

    void Links(const json_object_node& object, LinkMemory& memory, const std::string& where) const
    {
        if (object.is_defined("links")) {
            if (!object.is_array("links")) Fail(where + ".links", "must be an array");
            const json_array_node& links = object.get_array("links");
            // Too many records are refused before any record is written.
            if (static_cast<int>(links.size()) > memory.RecordCount())
                Fail(where + ".links", "has " + std::to_string(links.size()) + " records, the memory holds " +
                                           std::to_string(memory.RecordCount()));
            int index = 0;
            for (const json_node_ptr& node : links) {
                const std::string at = where + ".links[" + std::to_string(index) + "]";
                // Records fill the memory from index 0 in array order; this loop leaves the slots
                // past the array alone.
                memory.SetRecord(index++, Record(Object(node, at), at));
            }
        }
        // linkDelta defaults to 1 even when there are no links, and 0 is refused.
        const std::uint8_t delta = Byte(object, "linkDelta", 1, where);
        if (delta == 0) Fail(where + ".linkDelta", "is never 0");
        memory.SetLinkDelta(delta);
    }

private:
    // The bounds are printed through a stream, so -50 reads "-50" rather than the "-50.000000"
    // that std::to_string would give.
    static std::string Format(double value)
    {
        std::ostringstream text;
        text << value;
        return text.str();
    }

    LinkRecord Record(const json_object_node& object, const std::string& where) const
    {
        OnlyMembers(object, {"type", "group", "address", "data"}, where);
        const std::string type = Text(object, "type", "", where);
        LinkRecord record;
        // A free record returns at once, so its group, address and data are not read or checked
        // even when they are given.
        if (type == "controller")
            record.flags = LinkRecord::ControllerInUse;
        else if (type == "responder")
            record.flags = LinkRecord::ResponderInUse;
        else if (type == "free")
            return LinkRecord::Freed();
        else
            Fail(where + ".type", "must be \"controller\", \"responder\" or \"free\"");
        // group defaults to 1, and an address is required for every used record.
        record.group = Byte(object, "group", 1, where);
        record.address = Address(object, "address", where);
        if (object.is_defined("data")) {
            // data must have exactly three entries. When data is absent, the record keeps the
            // values of a default-constructed LinkRecord.
            if (!object.is_array("data") || object.get_array("data").size() != 3)
                Fail(where + ".data", "must be an array of three bytes");
            const json_array_node& data = object.get_array("data");
            record.data1 = ByteOf(data.get_node(0), where + ".data[0]");
            record.data2 = ByteOf(data.get_node(1), where + ".data[1]");
            record.data3 = ByteOf(data.get_node(2), where + ".data[2]");
        }
        return record;
    }

    std::string file_;
};

// Joins the kind names with commas for the unknown-kind message.
std::string KindNames()
{
    std::string names;
    for (const std::string& name : DeviceKind::Names()) names += (names.empty() ? "" : ", ") + name;
    return names;
}

void ReadThermostat(const Reader& reader, const json_object_node& object, ThermostatState& thermostat,
                    const std::string& where)
{
    reader.OnlyMembers(object, {"mode", "fan", "units", "cool", "heat", "temperature", "humidity", "energySaving",
                                "setback", "minimumOnOff", "reporting", "heating", "cooling"},
                       where);
    // Each text member has a default and a closed set of values: mode defaults to off, fan to auto
    // and units to celsius.
    const std::string mode = reader.Text(object, "mode", "off", where);
    if (mode == "off")
        thermostat.system = ThermostatState::SystemMode::Off;
    else if (mode == "auto")
        thermostat.system = ThermostatState::SystemMode::Auto;
    else if (mode == "heat")
        thermostat.system = ThermostatState::SystemMode::Heat;
    else if (mode == "cool")
        thermostat.system = ThermostatState::SystemMode::Cool;
    else
        reader.Fail(where + ".mode", "must be \"off\", \"auto\", \"heat\" or \"cool\"");
    const std::string fan = reader.Text(object, "fan", "auto", where);
    if (fan != "auto" && fan != "on") reader.Fail(where + ".fan", "must be \"auto\" or \"on\"");
    thermostat.fanOn = fan == "on";
    const std::string units = reader.Text(object, "units", "celsius", where);
    if (units != "celsius" && units != "fahrenheit")
        reader.Fail(where + ".units", "must be \"celsius\" or \"fahrenheit\"");
    thermostat.celsius = units == "celsius";
    // Setpoints fall back to the values the thermostat state already holds.
    thermostat.coolSetpoint = reader.Byte(object, "cool", thermostat.coolSetpoint, where);
    thermostat.heatSetpoint = reader.Byte(object, "heat", thermostat.heatSetpoint, where);
    // temperature is read in degrees and stored in tenths, so 21.46 becomes 214.6 and rounds to
    // 215. The default converts the stored tenths back to degrees, so 215 becomes 21.5.
    thermostat.temperatureTenths = static_cast<int>(
        std::lround(10 * reader.Number(object, "temperature", thermostat.temperatureTenths / 10.0, -50, 150, where)));
    // The cast cuts off fractions after the range check, so a humidity of 45.9 becomes 45; setback
    // and minimumOnOff are handled the same way.
    thermostat.humidity = static_cast<std::uint8_t>(reader.Number(object, "humidity", thermostat.humidity, 0, 100, where));
    // A missing boolean resets to false rather than keeping the stored state.
    thermostat.energySaving = reader.Bool(object, "energySaving", false, where);
    thermostat.setback = static_cast<std::uint8_t>(reader.Number(object, "setback", thermostat.setback, 0, 15, where));
    thermostat.minimumOnOff =
        static_cast<std::uint8_t>(reader.Number(object, "minimumOnOff", thermostat.minimumOnOff, 0, 15, where));
    thermostat.reporting = reader.Bool(object, "reporting", false, where);
    thermostat.heating = reader.Bool(object, "heating", false, where);
    thermostat.cooling = reader.Bool(object, "cooling", false, where);
}

std::unique_ptr<SimDevice> ReadDevice(const Reader& reader, const json_object_node& object, const std::string& at)
{
    reader.OnlyMembers(object, {"address", "kind", "name", "category", "subcategory", "firmware", "engine",
                                "operatingFlags", "level", "fan", "onLevel", "rampRate", "led", "links", "linkDelta",
                                "thermostat"},
                       at);
    // The address is read first, so every later fault names it in its path.
    const DeviceAddress address = reader.Address(object, "address", at);
    const std::string where = at + " (" + address.ToString() + ")";
    const std::string kindName = reader.Text(object, "kind", "", where);
    // A null kind is refused before anything reads through it.
    const DeviceKindInfo* kind = DeviceKind::ByName(kindName);
    if (!kind) reader.Fail(where + ".kind", "'" + kindName + "' is not one of: " + KindNames());

    // The identity starts from the kind's category and subcategory with firmware 0x41, and the
    // file may override each of them.
    Identity identity{kind->category, kind->subcategory, 0x41};
    identity.category = reader.Byte(object, "category", identity.category, where);
    identity.subcategory = reader.Byte(object, "subcategory", identity.subcategory, where);
    identity.firmware = reader.Byte(object, "firmware", identity.firmware, where);
    // The final category and subcategory must classify as the declared kind, so an override that
    // lands on another kind is refused.
    const Kind seen = DeviceKind::Classify(identity.category, identity.subcategory);
    if (seen != kind->kind)
        reader.Fail(where, "category " + HexText::Format({identity.category}) + " subcategory " +
                               HexText::Format({identity.subcategory}) + " is " + DeviceKind::Of(seen).name + ", not " +
                               kind->name);

    auto device = std::make_unique<SimDevice>(address, *kind, identity);
    device->name = reader.Text(object, "name", "", where);
    // Settings missing from the file keep the values the SimDevice was built with, except
    // operatingFlags, which defaults to 0.
    device->engineVersion = reader.Byte(object, "engine", device->engineVersion, where);
    device->operatingFlags = reader.Byte(object, "operatingFlags", 0, where);
    device->defaultOnLevel = reader.Byte(object, "onLevel", device->defaultOnLevel, where);
    device->rampRate = reader.Byte(object, "rampRate", device->rampRate, where);
    device->ledBrightness = reader.Byte(object, "led", device->ledBrightness, where);
    // level and fan are accepted only on kinds with that load. SetLevel is still called, with 0,
    // when they are absent.
    if (object.is_defined("level") && !kind->load) reader.Fail(where + ".level", std::string("a ") + kind->name + " has no load");
    if (object.is_defined("fan") && !kind->fan) reader.Fail(where + ".fan", std::string("a ") + kind->name + " has no fan");
    device->SetLevel(SimDevice::MainLoad, reader.Byte(object, "level", 0, where));
    device->SetLevel(SimDevice::FanLoad, reader.Byte(object, "fan", 0, where));
    // Thermostat() is dereferenced only after kind->thermostat has been checked, and the
    // thermostat fields start from the state the device already holds.
    if (object.is_defined("thermostat")) {
        if (!kind->thermostat) reader.Fail(where + ".thermostat", std::string("a ") + kind->name + " is no thermostat");
        ReadThermostat(reader, reader.Object(object.get_node("thermostat"), where + ".thermostat"),
                       *device->Thermostat(), where + ".thermostat");
    }
    // Links are read last, into the device's own link memory.
    reader.Links(object, device->Links(), where);
    return device;
}

}  // namespace

House HouseFile::Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("House file '" + path + "': cannot be opened");
    // The read asks for MaxFileSize + 1 bytes; getting that extra byte is how an oversized file is
    // told apart from one of exactly MaxFileSize bytes.
    std::string text(MaxFileSize + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // gcount is the number of bytes actually read, so a shorter file shrinks the buffer to its
    // real length.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > MaxFileSize)
        throw Exception("House file '" + path + "': larger than " + std::to_string(MaxFileSize) + " bytes");
    return Parse(text, path);
}

House HouseFile::Parse(const std::string& text, const std::string& name)
{
    const Reader reader(name);
    json_node_ptr root;
    // JSON syntax faults are rethrown through Fail so that the message carries the file name.
    try {
        root = json_load(text);
    } catch (const json_exception& e) {
        reader.Fail("", std::string("not valid JSON (") + e.what() + ")");
    }
    const json_object_node& top = reader.Object(root, "the top level");
    reader.OnlyMembers(top, {"modem", "devices"}, "the top level");
    // 'modem' is required, while 'devices' may be left out.
    if (!top.is_defined("modem")) reader.Fail("", "'modem' is missing");

    const json_object_node& modemObject = reader.Object(top.get_node("modem"), "modem");
    reader.OnlyMembers(modemObject, {"address", "category", "subcategory", "firmware", "configuration", "links", "linkDelta"},
                       "modem");
    const DeviceAddress modemAddress = reader.Address(modemObject, "address", "modem");
    const DeviceKindInfo& modemKind = DeviceKind::Of(Kind::Modem);
    // The modem's identity defaults to the modem kind's category and subcategory with firmware
    // 0x9B. Subcategory and firmware may be overridden, but the category must still match the
    // modem kind.
    Identity identity{modemKind.category, modemKind.subcategory, 0x9B};
    identity.category = reader.Byte(modemObject, "category", identity.category, "modem");
    identity.subcategory = reader.Byte(modemObject, "subcategory", identity.subcategory, "modem");
    identity.firmware = reader.Byte(modemObject, "firmware", identity.firmware, "modem");
    if (identity.category != modemKind.category)
        reader.Fail("modem.category", "a modem's category is " + HexText::Format({modemKind.category}));
    auto modem = std::make_unique<SimModem>(modemAddress, identity);
    // configuration defaults to 0.
    modem->configFlags = reader.Byte(modemObject, "configuration", 0, "modem");
    reader.Links(modemObject, modem->Links(), "modem");
    // The modem is placed in the House before any device, so Add can refuse a device that reuses
    // the modem's address.
    House house(std::move(modem));

    // Without 'devices' the house holds only the modem.
    if (!top.is_defined("devices")) return house;
    if (!top.is_array("devices")) reader.Fail("devices", "must be an array");
    const json_array_node& devices = top.get_array("devices");
    // The device count is checked before any device is read.
    if (devices.size() > MaxDevices)
        reader.Fail("devices", "more than " + std::to_string(MaxDevices) + " devices");
    int index = 0;
    for (const json_node_ptr& node : devices) {
        const std::string at = "devices[" + std::to_string(index++) + "]";
        std::unique_ptr<SimDevice> device = ReadDevice(reader, reader.Object(node, at), at);
        const DeviceAddress address = device->Address();
        // A duplicate address is refused at its second occurrence, and the message tells whether
        // the modem or an earlier device holds it.
        if (!house.Add(std::move(device)))
            reader.Fail(at, "address " + address.ToString() + " is taken by " +
                                (address == modemAddress ? std::string("the modem") : std::string("another device")));
    }
    return house;
}

}  // namespace trxsim
