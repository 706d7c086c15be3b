#pragma once
// Where the system bus listens: DBUS_SYSTEM_BUS_ADDRESS when set (its unix:path=
// and unix:abstract= entries), else the two usual socket paths.
#include <string>
#include <vector>

namespace hapmdns {

struct BusEndpoint {
    std::string path;
    bool abstract = false;

    bool operator==(const BusEndpoint& other) const { return path == other.path && abstract == other.abstract; }
};

class BusAddress {
public:
    // The sockets to try in order; `address` is the variable's value (null: not set).
    // Empty when the variable names no unix socket.
    static std::vector<BusEndpoint> systemBus(const char* address);
};

}  // namespace hapmdns
