#pragma once
// The hub's own network values as the registration reports them. The root service's
// network settings can stand behind this; until then the interface is read directly.
#include <string>

struct NetworkValues {
    std::string address;  // IPv4, dotted decimal
    std::string mask;
    std::string gateway;
    std::string mac;  // "%02X:..." as the interface reports it
};

class INetworkValues {
public:
    virtual ~INetworkValues() = default;
    // Empty texts for values that cannot be read; may raise the shared exceptions.
    virtual NetworkValues Read() = 0;
};
