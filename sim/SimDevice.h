#pragma once
// One simulated device: identity, loads, registers and link memory.
#include <cstdint>
#include <memory>
#include <string>

#include "sim/DeviceAddress.h"
#include "sim/DeviceKind.h"
#include "sim/Identity.h"
#include "sim/LinkMemory.h"
#include "sim/ThermostatState.h"

namespace trxsim {

class SimDevice {
public:
    static constexpr int MainLoad = 1;
    static constexpr int FanLoad = 2;
    // A level changes by this much per brighten or dim step, and four steps when a
    // manual change (start dimming ... stop dimming) ends.
    static constexpr int DimStep = 8;

    SimDevice(DeviceAddress address, const DeviceKindInfo& kind, Identity identity);

    DeviceAddress Address() const { return address_; }
    const DeviceKindInfo& Kind() const { return kind_; }
    const Identity& GetIdentity() const { return identity_; }
    std::string name;

    std::uint8_t engineVersion = 2;
    std::uint8_t operatingFlags = 0;
    std::uint8_t rampRate = 0x1C;
    std::uint8_t defaultOnLevel = 0xFF;
    std::uint8_t ledBrightness = 0x7F;

    // Engine version 02 or higher, or a kind that always checks.
    bool NeedsChecksum() const { return kind_.alwaysChecksum || engineVersion >= 2; }
    bool HasLoad(int load) const { return load == MainLoad ? kind_.load : (load == FanLoad && kind_.fan); }

    std::uint8_t Level(int load = MainLoad) const { return load == FanLoad ? fanLevel_ : level_; }
    // A switch knows only off and full on: any other level is on.
    void SetLevel(int load, std::uint8_t level);
    // Acts on an on/off/dim command (Cmd1 11 to 18) for one of its loads; false when
    // the command is none of those or the load does not exist.
    bool Operate(int load, std::uint8_t cmd1, std::uint8_t cmd2);

    // Last action reported per group of a controller (sensor states, remote buttons).
    bool GroupOn(int group) const { return group >= 1 && group <= 8 && (groupOn_ >> group) & 1; }
    void SetGroupOn(int group, bool on);

    LinkMemory& Links() { return links_; }
    const LinkMemory& Links() const { return links_; }
    // Null unless the device is a thermostat.
    ThermostatState* Thermostat() { return thermostat_.get(); }
    const ThermostatState* Thermostat() const { return thermostat_.get(); }

private:
    const DeviceAddress address_;
    const DeviceKindInfo& kind_;
    const Identity identity_;
    std::uint8_t level_ = 0;
    std::uint8_t fanLevel_ = 0;
    int dimDirection_[3] = {0, 0, 0};  // per load while a manual change runs: +1, -1 or 0
    unsigned groupOn_ = 0;
    LinkMemory links_;
    std::unique_ptr<ThermostatState> thermostat_;
};

}  // namespace trxsim
