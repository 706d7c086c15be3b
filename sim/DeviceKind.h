#pragma once
// The kinds of device the simulator models, with the category bytes by which the
// hub tells them apart and what each kind can do.
#include <cstdint>
#include <string>
#include <vector>

namespace trxsim {

enum class Kind {
    Modem,
    OnOffSwitch,
    OnOffPlugIn,
    Dimmer,
    DimmablePlugIn,
    FanLight,
    DimmerKeypad,
    Thermostat,
    MotionSensor,
    OpenCloseSensor,
    LeakSensor,
    MiniRemote4,
    MiniRemote8,
    Unknown
};

struct DeviceKindInfo {
    Kind kind;
    const char* name;  // as written in house files
    std::uint8_t category;
    std::uint8_t subcategory;  // the default
    int linkRecords;
    int groups;
    bool load;            // switches something: has a level and takes on/off
    bool dimmable;        // the level takes any value, not only 00 and FF
    bool fan;             // a second load, the fan, in group 2
    bool thermostat;
    bool alwaysChecksum;  // wants the checksum whatever its engine version
    bool batteryPowered;
};

class DeviceKind {
public:
    static const DeviceKindInfo& Of(Kind kind);
    // Null for a name no kind has.
    static const DeviceKindInfo* ByName(const std::string& name);
    // The kind the hub would see in these category bytes.
    static Kind Classify(std::uint8_t category, std::uint8_t subcategory);
    // The names of every device kind (the modem excluded), for error texts.
    static std::vector<std::string> Names();
};

}  // namespace trxsim
