#pragma once
// The wired interface's IP configuration: read from the system's own tools, and
// changed through the network manager's scripts as argument vectors.
#include <string>
#include <vector>

#include "common/CommandRunner.h"

// Runs ifconfig, route and cat of resolv.conf through the command runner. Values not
// found keep what the caller passed (normally empty); mode is "dhcp" whenever an
// address is found, as the network manager reports no more than that.
void get_network_settings(std::string& mode, std::string& address, std::string& mask, std::string& gateway,
                          std::string& dns);

// Checks every value and fills `commands` with the network manager calls that apply
// them; an Exception names the first value that is refused, and leaves `commands`
// empty. mode: manual, dhcp or off in any case, or empty to keep it; dns: IPv4
// addresses separated by spaces or commas, or empty to keep them. Looks up the
// network service only when there is something to change.
void set_network_settings(const std::string& mode, const std::string& address, const std::string& mask,
                          const std::string& gateway, const std::string& dns, std::vector<Command>& commands);
