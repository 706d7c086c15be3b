/*
 * Reads the current IPv4 settings by running the system tools and parsing their output with
 * NetworkSettingsParser, and turns a requested change into network manager script calls without
 * running them. Every requested value is checked before anything is built, and the network service
 * id is looked up only when there is something to apply. The two functions share nothing but the
 * parser and the command runner.
 */
#include "dwserver/services/root/NetworkSettings.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "dwserver/services/root/NetworkSettingsParser.h"

namespace {
const char* const SetMethodScript = "/usr/lib/connman/test/set-ipv4-method";
const char* const SetNameserversScript = "/usr/lib/connman/test/set-nameservers";
const char* const GetServicesScript = "/usr/lib/connman/test/get-services";

// Only the captured text is used; the command's own result is not looked at, so a failing tool
// gives whatever it printed, often nothing, and the parsers then find no value.
std::string Output(std::vector<std::string> argv)
{
    std::string output;
    Utilities::SystemCommand(Command::Args(std::move(argv)), output);
    return output;
}

// Refused texts are shown cut short: they may be anything a client sent.
std::string Shown(const std::string& text)
{
    // For example, a 50-character text is shown as its first 40 characters followed by "...".
    return text.size() <= 40 ? text : text.substr(0, 40) + "...";
}

void CheckAddress(const char* what, const std::string& text)
{
    // An empty value passes, since an empty address, mask or gateway means no value was given.
    if (!text.empty() && !NetworkSettingsParser::IsIPv4(text))
        throw Exception("Unable to set network settings, the " + std::string(what) + " '" + Shown(text) +
                        "' is not an IPv4 address");
}

std::vector<std::string> DnsEntries(const std::string& dns)
{
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, dns, boost::algorithm::is_any_of(" ,"), boost::algorithm::token_compress_on);
    std::vector<std::string> entries;
    for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        // The first entry that is not IPv4 throws, so no part of a bad list is applied.
        CheckAddress("dns entry", piece);
        entries.push_back(piece);
    }
    return entries;
}
}

void get_network_settings(std::string& mode, std::string& address, std::string& mask, std::string& gateway,
                          std::string& dns)
{
    // The mode becomes "dhcp" only when a non-loopback address is found; otherwise mode, address
    // and mask keep the caller's values.
    if (NetworkSettingsParser::ParseInterface(Output({"/sbin/ifconfig", "-a"}), address, mask)) mode = "dhcp";
    const std::string foundGateway = NetworkSettingsParser::ParseGateway(Output({"/sbin/route", "-n"}));
    if (!foundGateway.empty()) gateway = foundGateway;
    const std::string foundDns = NetworkSettingsParser::ParseNameserver(Output({"/bin/cat", "/etc/resolv.conf"}));
    if (!foundDns.empty()) dns = foundDns;
    Log::Write("get_network_settings_connman: ipv4 address:" + address + " mode:" + mode + " mask:" + mask +
               " gateway:" + gateway + " dns:" + dns);
}

void set_network_settings(const std::string& mode, const std::string& address, const std::string& mask,
                          const std::string& gateway, const std::string& dns, std::vector<Command>& commands)
{
    // Cleared first, so any throw below leaves the caller with no commands.
    commands.clear();
    const std::string lowerMode = boost::algorithm::to_lower_copy(mode);
    // The mode is compared in lower case, so "Manual" and "DHCP" are accepted; an empty mode keeps
    // the current one.
    if (!mode.empty() && lowerMode != "manual" && lowerMode != "dhcp" && lowerMode != "off")
        throw Exception("Unable to set network settings, invalid mode");
    if (lowerMode == "manual" && (address.empty() || mask.empty() || gateway.empty()))
        throw Exception(
            "Unable to set network settings to manual mode; address, mask, and gateway must all be specified");
    // Address, mask and gateway are checked in every mode, even though only manual mode passes
    // them on.
    CheckAddress("address", address);
    CheckAddress("mask", mask);
    CheckAddress("gateway", gateway);
    const std::vector<std::string> nameservers = DnsEntries(dns);
    // With neither a mode nor name servers there is nothing to apply, and get-services is not even
    // run; an address given without a mode is then only checked.
    if (mode.empty() && nameservers.empty()) return;

    // Without the id the scripts would take the next argument for it.
    const std::string id = NetworkSettingsParser::ParseServiceId(Output({GetServicesScript}));
    if (id.empty()) throw Exception("Unable to set network settings, the network service could not be found");

    std::vector<Command> built;
    if (!mode.empty()) {
        std::vector<std::string> argv = {SetMethodScript, id, lowerMode};
        // Only manual mode takes the address, mask and gateway; dhcp and off take the id and mode
        // alone.
        if (lowerMode == "manual") argv.insert(argv.end(), {address, mask, gateway});
        built.push_back(Command::Args(std::move(argv)));
    }
    if (!nameservers.empty()) {
        std::vector<std::string> argv = {SetNameserversScript, id};
        argv.insert(argv.end(), nameservers.begin(), nameservers.end());
        built.push_back(Command::Args(std::move(argv)));
    }
    commands = std::move(built);
}
