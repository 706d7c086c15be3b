#pragma once
// What the hub tells others about itself: the hardware and IPv4 address of its wired
// interface, and which networks it is directly on.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Net {

class NetworkInformation {
public:
    static constexpr const char* CONSTANT_DefaultInterface = "eth0";
    // (address, mask), both in host byte order.
    using Network = std::pair<uint32_t, uint32_t>;

    explicit NetworkInformation(std::string interfaceName = CONSTANT_DefaultInterface);

    const std::string& InterfaceName() const { return interface_; }
    // "%02X:%02X:%02X:%02X:%02X:%02X"; each is empty when the interface has no such
    // value or cannot be asked: callers read empty as "none".
    std::string MacAddress() const;
    std::string IpAddress() const;
    std::string Netmask() const;

    // The IPv4 networks of every interface that is up, loopback included.
    static std::vector<Network> LocalNetworks();
    // Dotted-decimal text that parses as IPv4 and lies inside one of the networks.
    static bool OnNetwork(const std::string& address, const std::vector<Network>& networks);

private:
    std::string interface_;
};

}
