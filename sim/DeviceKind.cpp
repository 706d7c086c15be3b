/*
 * Holds one table row per kind, giving its name, default category bytes, link record capacity,
 * group count and capability flags, and looks rows up by kind or by name. Classify maps category
 * bytes seen on the wire to a kind with its own switch, separate from the table, and accepts more
 * subcategories than the defaults the table lists. The Unknown row must stay last, because Of
 * falls back to the final row.
 */
#include "sim/DeviceKind.h"

namespace trxsim {

namespace {
// kind, name, DevCat, SubCat, records, groups, load, dimmable, fan, thermostat, checksum, battery
const DeviceKindInfo kinds[] = {
    {Kind::Modem, "modem", 0x03, 0x15, 1024, 1, false, false, false, false, false, false},
    {Kind::OnOffSwitch, "on-off-switch", 0x02, 0x2A, 400, 1, true, false, false, false, false, false},
    {Kind::OnOffPlugIn, "on-off-plugin", 0x02, 0x09, 400, 1, true, false, false, false, false, false},
    {Kind::Dimmer, "dimmer", 0x01, 0x20, 400, 1, true, true, false, false, false, false},
    {Kind::DimmablePlugIn, "dimmable-plugin", 0x01, 0x0E, 400, 1, true, true, false, false, false, false},
    {Kind::FanLight, "fan-light", 0x01, 0x2E, 400, 2, true, true, true, false, false, false},
    {Kind::DimmerKeypad, "dimmer-keypad", 0x01, 0x41, 400, 8, true, true, false, false, false, false},
    {Kind::Thermostat, "thermostat", 0x05, 0x0B, 100, 1, false, false, false, true, true, false},
    {Kind::MotionSensor, "motion-sensor", 0x10, 0x01, 50, 3, false, false, false, false, false, true},
    {Kind::OpenCloseSensor, "open-close-sensor", 0x10, 0x02, 50, 4, false, false, false, false, false, true},
    {Kind::LeakSensor, "leak-sensor", 0x10, 0x08, 50, 4, false, false, false, false, false, true},
    {Kind::MiniRemote4, "mini-remote-4", 0x00, 0x10, 100, 4, false, false, false, false, false, true},
    {Kind::MiniRemote8, "mini-remote-8", 0x00, 0x11, 100, 8, false, false, false, false, false, true},
    {Kind::Unknown, "unknown", 0xFF, 0xFF, 0, 1, false, false, false, false, false, false},
};
}

const DeviceKindInfo& DeviceKind::Of(Kind kind)
{
    for (const DeviceKindInfo& info : kinds)
        if (info.kind == kind) return info;
    // A kind with no row gets the last row, Unknown.
    return kinds[sizeof kinds / sizeof kinds[0] - 1];
}

const DeviceKindInfo* DeviceKind::ByName(const std::string& name)
{
    // Unknown is skipped, so "unknown" does not parse; Modem can still be found by name.
    for (const DeviceKindInfo& info : kinds)
        if (info.kind != Kind::Unknown && name == info.name) return &info;
    return nullptr;
}

Kind DeviceKind::Classify(std::uint8_t category, std::uint8_t subcategory)
{
    // Categories 0x00 and 0x10 give Unknown for unlisted subcategories, while 0x01 and 0x02 fall
    // back to Dimmer and OnOffSwitch; for example, Classify(0x01, 0x2E) gives FanLight and
    // Classify(0x01, 0x99) gives Dimmer.
    switch (category) {
    case 0x00:
        if (subcategory == 0x10) return Kind::MiniRemote4;
        if (subcategory == 0x11) return Kind::MiniRemote8;
        return Kind::Unknown;
    case 0x01:
        if (subcategory == 0x2E) return Kind::FanLight;
        // Several subcategories share one kind; 0x41 is also the table's default for DimmerKeypad.
        if (subcategory == 0x1C || subcategory == 0x1D || subcategory == 0x41 || subcategory == 0x42)
            return Kind::DimmerKeypad;
        if (subcategory == 0x09 || subcategory == 0x0E) return Kind::DimmablePlugIn;
        return Kind::Dimmer;
    case 0x02:
        // Subcategory 0x09 means DimmablePlugIn under category 0x01 but OnOffPlugIn here.
        if (subcategory == 0x09 || subcategory == 0x1F) return Kind::OnOffPlugIn;
        return Kind::OnOffSwitch;
    case 0x03:
        // Categories 0x03 and 0x05 map to one kind whatever the subcategory.
        return Kind::Modem;
    case 0x05:
        return Kind::Thermostat;
    case 0x10:
        if (subcategory == 0x01) return Kind::MotionSensor;
        if (subcategory == 0x02 || subcategory == 0x07) return Kind::OpenCloseSensor;
        if (subcategory == 0x08) return Kind::LeakSensor;
        return Kind::Unknown;
    default:
        return Kind::Unknown;
    }
}

std::vector<std::string> DeviceKind::Names()
{
    std::vector<std::string> names;
    // Names come out in table order.
    for (const DeviceKindInfo& info : kinds)
        if (info.kind != Kind::Unknown && info.kind != Kind::Modem) names.push_back(info.name);
    return names;
}

}  // namespace trxsim
