#pragma once
// The modem's own state: who it is, its configuration and its link memory.
#include <cstdint>

#include "sim/DeviceAddress.h"
#include "sim/LinkMemory.h"
#include "sim/Identity.h"
#include "sim/WireFormat.h"

namespace trxsim {

class SimModem {
public:
    SimModem(DeviceAddress address, Identity identity);

    DeviceAddress Address() const { return address_; }
    const Identity& GetIdentity() const { return identity_; }

    std::uint8_t configFlags = 0;
    bool MonitorMode() const { return configFlags & wire::ConfigMonitor; }
    int beeps = 0;

    LinkMemory& Links() { return links_; }
    const LinkMemory& Links() const { return links_; }

private:
    const DeviceAddress address_;
    const Identity identity_;
    LinkMemory links_;
};

}  // namespace trxsim
