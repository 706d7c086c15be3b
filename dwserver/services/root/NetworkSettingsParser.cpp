/*
 * Parses the text printed by ifconfig, route, resolv.conf and the network manager's get-services
 * listing. It splits the text into lines or interface blocks, picks values out with regular
 * expressions or word splitting, and accepts each address only if IsIPv4 passes.
 */
#include "dwserver/services/root/NetworkSettingsParser.h"

#include <arpa/inet.h>

#include <sstream>
#include <vector>

#include <boost/regex.hpp>

namespace {
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    // Splits on any run of whitespace, so the column spacing in route output does not matter.
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// ifconfig starts each interface at the left margin and indents its details.
std::vector<std::string> InterfaceBlocks(const std::string& text)
{
    std::vector<std::string> blocks;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A line at the left margin opens a new block. Indented or empty lines join the current
        // block, and any lines before the first unindented one still form a block of their own.
        if (blocks.empty() || (!line.empty() && line[0] != ' ' && line[0] != '\t')) blocks.emplace_back();
        blocks.back() += line + "\n";
    }
    return blocks;
}

std::string FirstGroup(const std::string& text, const boost::regex& pattern)
{
    boost::smatch match;
    return boost::regex_search(text, match, pattern) ? match[1].str() : std::string();
}
}

bool NetworkSettingsParser::IsIPv4(const std::string& text)
{
    in_addr parsed;
    return text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

bool NetworkSettingsParser::ParseInterface(const std::string& ifconfig, std::string& address, std::string& mask)
{
    // Old net-tools: "inet addr:10.0.0.5  Bcast:10.0.0.255  Mask:255.255.255.0";
    // current: "inet 10.0.0.5  netmask 255.255.255.0  broadcast 10.0.0.255".
    static const boost::regex oldAddress(R"(\binet addr:(\S+))");
    static const boost::regex oldMask(R"(\bMask:(\S+))");
    static const boost::regex newAddress(R"(\binet (\S+))");
    static const boost::regex newMask(R"(\bnetmask (\S+))");
    for (const std::string& block : InterfaceBlocks(ifconfig)) {
        std::string found = FirstGroup(block, oldAddress);
        std::string foundMask = FirstGroup(block, oldMask);
        if (found.empty()) {
            found = FirstGroup(block, newAddress);
            foundMask = FirstGroup(block, newMask);
        }
        if (!IsIPv4(found) || found.compare(0, 4, "127.") == 0) continue;
        address = found;
        // An unreadable or missing mask keeps the caller's value; the address alone decides
        // success.
        if (IsIPv4(foundMask)) mask = foundMask;
        return true;
    }
    return false;
}

std::string NetworkSettingsParser::ParseGateway(const std::string& routes)
{
    std::istringstream in(routes);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = Words(line);
        if (words.size() >= 2 && words[0] == "0.0.0.0" && IsIPv4(words[1])) return words[1];
    }
    return std::string();
}

std::string NetworkSettingsParser::ParseNameserver(const std::string& resolvConf)
{
    std::istringstream in(resolvConf);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = Words(line);
        // Comment lines and other keywords such as "search" are skipped, and so is a "nameserver"
        // line whose value is not IPv4, for example an IPv6 address.
        if (words.size() >= 2 && words[0] == "nameserver" && IsIPv4(words[1])) return words[1];
    }
    return std::string();
}

std::string NetworkSettingsParser::ParseServiceId(const std::string& services)
{
    static const boost::regex serviceId(R"(\[ /net/connman/service/([^ ]*) \])");
    static const boost::regex plainId(R"([A-Za-z0-9_]+)");
    const std::string id = FirstGroup(services, serviceId);
    // A missing match gives an empty id, which fails plainId because it needs at least one
    // character. For example, "ethernet_0011_cable" passes, while an id containing '/' or '-' is
    // refused.
    return boost::regex_match(id, plainId) ? id : std::string();
}
