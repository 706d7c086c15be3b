#pragma once
// How REST parameters name devices: "trx" for the modem, an address in its lenient
// form, and in the list form also "*" for every device or a comma-separated list.
#include <memory>
#include <string>
#include <vector>

#include "common/iless.h"

namespace Zevra {
class IZevraDevice;
class IZevraNetwork;
}

struct DeviceSelection {
    // Held shared, so a device that leaves the list while a handler works on it stays valid.
    std::vector<std::shared_ptr<Zevra::IZevraDevice>> devices;
    bool multiple = false;  // "*" or a comma list: the reply is an array
    bool all = false;       // "*"
};

class DeviceParameters {
public:
    // Borrows the network, which outlives it.
    explicit DeviceParameters(Zevra::IZevraNetwork& network) : network_(network) {}

    // The address; the device need not exist. ArgumentNullException for an empty text,
    // FormatException for a text that is no address.
    int ParseDeviceParam(const std::string& text) const;
    // The device of the single form; KeyNotFoundException when it is not in the list.
    std::shared_ptr<Zevra::IZevraDevice> FindDevice(const std::string& text) const;
    DeviceSelection ParseDeviceList(const std::string& text) const;

    // The parameter's value, empty when absent; the map is left as it is.
    static std::string Param(const ParameterMap& parameters, const std::string& name);

private:
    Zevra::IZevraNetwork& network_;
};
