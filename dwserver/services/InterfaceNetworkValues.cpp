#include "dwserver/services/InterfaceNetworkValues.h"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

#include "dwserver/upnp/NetworkInformation.h"

InterfaceNetworkValues::InterfaceNetworkValues(std::string interfaceName, std::string routeTable)
    : interface_(std::move(interfaceName)), routeTable_(std::move(routeTable))
{
}

NetworkValues InterfaceNetworkValues::Read()
{
    const Net::NetworkInformation information(interface_);
    NetworkValues values;
    values.address = information.IpAddress();
    values.mask = information.Netmask();
    values.mac = information.MacAddress();
    std::ifstream table(routeTable_);
    std::ostringstream text;
    text << table.rdbuf();
    values.gateway = DefaultGateway(text.str(), interface_);
    return values;
}

std::string InterfaceNetworkValues::DefaultGateway(const std::string& routeText, const std::string& interfaceName)
{
    // Columns: Iface Destination Gateway Flags ...; addresses as 8 hexadecimal digits
    // of the address in network byte order, written as a host-order number.
    std::istringstream lines(routeText);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway;
        if (!(fields >> name >> destination >> gateway)) continue;
        if (name != interfaceName || destination != "00000000") continue;
        if (gateway.size() != 8 || gateway.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
        in_addr address{};
        address.s_addr = static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16));
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address, text, sizeof(text))) return text;
    }
    return std::string();
}
