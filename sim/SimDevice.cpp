/*
 * Holds one device's load levels and group states and applies on, off and dim commands to them.
 * Every level change goes through SetLevel, which snaps a non-dimmable main load to off or full
 * on. Link memory starts at a fixed base with the top byte first, and only thermostat kinds get
 * thermostat state.
 */
#include "sim/SimDevice.h"

#include <algorithm>

namespace trxsim {

namespace {
constexpr std::uint16_t DeviceLinkBase = 0x0FFF;
}

SimDevice::SimDevice(DeviceAddress address, const DeviceKindInfo& kind, Identity identity)
    : address_(address),
      kind_(kind),
      identity_(identity),
      links_(DeviceLinkBase, kind.linkRecords, LinkMemory::Layout::TopByteFirst),
      thermostat_(kind.thermostat ? std::make_unique<ThermostatState>() : nullptr)
{
}

void SimDevice::SetLevel(int load, std::uint8_t level)
{
    if (!HasLoad(load)) return;
    // Any nonzero level on a non-dimmable main load becomes full on, e.g. 0x40 becomes 0xFF.
    if (!kind_.dimmable && load == MainLoad) level = level ? 0xFF : 0x00;
    (load == FanLoad ? fanLevel_ : level_) = level;
}

bool SimDevice::Operate(int load, std::uint8_t cmd1, std::uint8_t cmd2)
{
    if (!HasLoad(load)) return false;
    // The fan load counts as dimmable even when the kind's main load is not.
    const bool dimmable = kind_.dimmable || load == FanLoad;
    const int level = Level(load);
    switch (cmd1) {
    case 0x11: SetLevel(load, dimmable ? cmd2 : 0xFF); return true;
    case 0x12: SetLevel(load, 0xFF); return true;
    case 0x13:
    case 0x14: SetLevel(load, 0x00); return true;
    case 0x15:
    case 0x16:
        if (!dimmable) return false;
        // Results are clamped to a byte: level 250 brightened gives 258, stored as 255; level 5
        // dimmed gives 0.
        SetLevel(load, static_cast<std::uint8_t>(std::clamp(level + (cmd1 == 0x15 ? DimStep : -DimStep), 0, 255)));
        return true;
    case 0x17:
        if (!dimmable) return false;
        dimDirection_[load] = cmd2 ? 1 : -1;
        return true;
    case 0x18:
        if (!dimmable) return false;
        // Stopping applies four steps in the direction set by 17, e.g. 0x80 brightening becomes
        // 0xA0; without a prior 17 the direction is 0 and the level stays.
        SetLevel(load, static_cast<std::uint8_t>(std::clamp(level + 4 * DimStep * dimDirection_[load], 0, 255)));
        dimDirection_[load] = 0;
        return true;
    default:
        return false;
    }
}

void SimDevice::SetGroupOn(int group, bool on)
{
    // Group n uses bit n, so bit 0 stays unused and groups outside 1 to 8 are ignored.
    if (group < 1 || group > 8) return;
    if (on)
        groupOn_ |= 1u << group;
    else
        groupOn_ &= ~(1u << group);
}

}  // namespace trxsim
