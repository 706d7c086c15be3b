#pragma once
// The simulated house: the modem and the devices behind it. Owns every device.
#include <map>
#include <memory>
#include <vector>

#include "sim/SimDevice.h"
#include "sim/SimModem.h"

namespace trxsim {

class House {
public:
    explicit House(std::unique_ptr<SimModem> modem);
    House(House&&) = default;

    SimModem& Modem() { return *modem_; }
    const SimModem& Modem() const { return *modem_; }

    // False when the address is taken (the modem's included).
    bool Add(std::unique_ptr<SimDevice> device);
    // Null for an address that is not a device of the house.
    SimDevice* Find(DeviceAddress address);
    const SimDevice* Find(DeviceAddress address) const;
    // In address order.
    std::vector<SimDevice*> Devices();
    std::vector<const SimDevice*> Devices() const;

private:
    std::unique_ptr<SimModem> modem_;
    std::map<DeviceAddress, std::unique_ptr<SimDevice>> devices_;
};

}  // namespace trxsim
