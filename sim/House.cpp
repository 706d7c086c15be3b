/*
 * Holds the modem and the other devices, keyed by address in a std::map, so listings come out in
 * address order. Add refuses an address used by the modem or by another device. Find and Devices
 * hand out non-owning pointers into the House.
 */
#include "sim/House.h"

namespace trxsim {

House::House(std::unique_ptr<SimModem> modem) : modem_(std::move(modem)) {}

bool House::Add(std::unique_ptr<SimDevice> device)
{
    const DeviceAddress address = device->Address();
    // A refused device is destroyed together with the unique_ptr when Add returns.
    if (address == modem_->Address() || devices_.count(address)) return false;
    devices_.emplace(address, std::move(device));
    return true;
}

SimDevice* House::Find(DeviceAddress address)
{
    auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : it->second.get();
}

const SimDevice* House::Find(DeviceAddress address) const
{
    auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : it->second.get();
}

std::vector<SimDevice*> House::Devices()
{
    std::vector<SimDevice*> list;
    for (auto& entry : devices_) list.push_back(entry.second.get());
    return list;
}

std::vector<const SimDevice*> House::Devices() const
{
    std::vector<const SimDevice*> list;
    for (const auto& entry : devices_) list.push_back(entry.second.get());
    return list;
}

}  // namespace trxsim
