#include "dwserver/upnp/NetworkInformation.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace Net {
namespace {
// One interface request; false when the socket or the query fails.
bool Query(const std::string& name, unsigned long request, ifreq& result)
{
    if (name.empty() || name.size() >= IFNAMSIZ) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    std::memset(&result, 0, sizeof(result));
    std::memcpy(result.ifr_name, name.c_str(), name.size());
    result.ifr_addr.sa_family = AF_INET;
    const bool ok = ::ioctl(fd, request, &result) == 0;
    ::close(fd);
    return ok;
}

std::string AddressText(const sockaddr& address)
{
    if (address.sa_family != AF_INET) return std::string();
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    return ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) ? std::string(text) : std::string();
}
}

NetworkInformation::NetworkInformation(std::string interfaceName) : interface_(std::move(interfaceName)) {}

std::string NetworkInformation::MacAddress() const
{
    ifreq request;
    if (!Query(interface_, SIOCGIFHWADDR, request)) return std::string();
    const auto* bytes = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
    char text[18];
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return text;
}

std::string NetworkInformation::IpAddress() const
{
    ifreq request;
    return Query(interface_, SIOCGIFADDR, request) ? AddressText(request.ifr_addr) : std::string();
}

std::string NetworkInformation::Netmask() const
{
    ifreq request;
    return Query(interface_, SIOCGIFNETMASK, request) ? AddressText(request.ifr_netmask) : std::string();
}

std::vector<NetworkInformation::Network> NetworkInformation::LocalNetworks()
{
    std::vector<Network> networks;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return networks;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_netmask || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP)) continue;
        const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        networks.emplace_back(address, mask);
    }
    ::freeifaddrs(list);
    return networks;
}

bool NetworkInformation::OnNetwork(const std::string& address, const std::vector<Network>& networks)
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    const uint32_t value = ntohl(parsed.s_addr);
    for (const Network& network : networks)
        if ((value & network.second) == (network.first & network.second)) return true;
    return false;
}

}
