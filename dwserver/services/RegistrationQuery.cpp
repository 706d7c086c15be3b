/*
 * Turns what the hub knows about itself into the registration URL and judges the service's reply.
 * Small helpers shape the identity, firmware and app version values. IsValidHost checks the host
 * and PercentEncode escapes each value, and Url then joins them into one https query. IsSuccess
 * looks for either of the two accepted answers anywhere in the reply text.
 */
#include "dwserver/services/RegistrationQuery.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/Exception.h"

std::string RegistrationQuery::Identity(const std::string& mac, const std::string& modemAddress)
{
    std::string digits = mac;
    digits.erase(std::remove(digits.begin(), digits.end(), ':'), digits.end());
    std::string modem = modemAddress;
    modem.erase(std::remove(modem.begin(), modem.end(), '.'), modem.end());
    // Example: MAC "00:1A:2B:3C:4D:5E" becomes "001A2B3C4D5E" and keeps "001A2B"; modem "12.34.56"
    // becomes "123456"; the result is "001A2B123456". A MAC shorter than six characters is kept
    // whole, and an empty modem leaves the MAC part alone.
    return digits.substr(0, 6) + modem;
}

std::string RegistrationQuery::Firmware(const std::string& serverVersion, const std::string& configVersion)
{
    // Example: server "1.2" and config "3.4" give "s:1.2|c:3.4".
    return "s:" + serverVersion + "|c:" + configVersion;
}

std::string RegistrationQuery::AppVersion(const std::string& imageVersion)
{
    return imageVersion.empty() ? std::string(CONSTANT_DefaultAppVersion) : imageVersion;
}

bool RegistrationQuery::IsValidHost(const std::string& host)
{
    const std::size_t colon = host.find(':');
    const std::string name = host.substr(0, colon);
    // The name is everything before the first colon, so ":80" has an empty name and is refused, as
    // is a name that starts with a dot or a hyphen.
    if (name.empty() || name.front() == '.' || name.front() == '-') return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    if (colon == std::string::npos) return true;
    const std::string port = host.substr(colon + 1);
    // Allowing at most five digits keeps stol within range and keeps it from throwing; the range
    // check below then refuses "0" and "65536".
    if (port.empty() || port.size() > 5) return false;
    for (const char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long number = std::stol(port);
    return number > 0 && number <= 65535;
}

std::string RegistrationQuery::PercentEncode(const std::string& value)
{
    std::string encoded;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            char escape[4];
            // Four bytes hold '%', two hex digits and the terminator; for example, a space (0x20)
            // becomes "%20" and '/' becomes "%2F".
            std::snprintf(escape, sizeof(escape), "%%%02X", byte);
            encoded += escape;
        }
    }
    return encoded;
}

std::string RegistrationQuery::Url(const std::string& host, const RegistrationFacts& facts)
{
    if (!IsValidHost(host)) throw ArgumentException("RegistrationHost", "Not a host name: " + host);
    const auto e = &RegistrationQuery::PercentEncode;
    // The port is a number and goes in unescaped. The keys and the fixed values cat, sCat and
    // trxfw are constants, so only the escaped facts vary.
    return "https://" + host + CONSTANT_Path + "?PrI=" + e(facts.address) + "&PrP=" + std::to_string(facts.port) +
           "&mac=" + e(facts.identity) + "&ut=" + e(facts.hubType) + "&cat=03&sCat=3A&snm=" + e(facts.mask) +
           "&gw=" + e(facts.gateway) + "&apv=" + e(facts.appVersion) + "&fw=" + e(facts.firmware) + "&trxfw=9D";
}

bool RegistrationQuery::IsSuccess(const std::string& reply)
{
    // Either text counts as success wherever it appears in the reply; anything else, including an
    // empty reply, counts as failure.
    return reply.find("{\"error\":null,\"success\":1}") != std::string::npos ||
           reply.find("Thank you.") != std::string::npos;
}
