#pragma once
// Reads the network values out of the texts the system tools print, in the old
// net-tools layout ("inet addr:... Mask:...") and the current one ("inet ... netmask ...").
#include <string>

class NetworkSettingsParser {
public:
    // A dotted IPv4 address and nothing else (inet_pton's rules; no NUL byte inside).
    static bool IsIPv4(const std::string& text);

    // The first interface with an IPv4 address that is not loopback ("/sbin/ifconfig -a").
    // False when there is none; address and mask are left alone then.
    static bool ParseInterface(const std::string& ifconfig, std::string& address, std::string& mask);
    // The gateway of the default route ("/sbin/route -n"); empty without one.
    static std::string ParseGateway(const std::string& routes);
    // The first IPv4 name server of resolv.conf; empty without one.
    static std::string ParseNameserver(const std::string& resolvConf);
    // The network manager's service id out of its get-services listing; empty when
    // there is none or it holds anything but letters, digits and '_'.
    static std::string ParseServiceId(const std::string& services);
};
