#pragma once
// The network values read from the kernel for one interface: its address, mask and
// MAC, and the default route's gateway through it.
#include <string>

#include "dwserver/services/INetworkValues.h"

class InterfaceNetworkValues : public INetworkValues {
public:
    // routeTable: the kernel's IPv4 routing table in its /proc text form.
    explicit InterfaceNetworkValues(std::string interfaceName, std::string routeTable = "/proc/net/route");

    NetworkValues Read() override;

    // The gateway of the interface's default route in that text; empty without one.
    static std::string DefaultGateway(const std::string& routeText, const std::string& interfaceName);

private:
    std::string interface_;
    std::string routeTable_;
};
