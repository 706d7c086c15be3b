#pragma once
// The request that reports the hub to the registration service: its address, port,
// identity and versions in the query of one https URL.
#include <string>

struct RegistrationFacts {
    std::string address;  // PrI
    int port = 0;         // PrP
    std::string identity; // mac
    std::string hubType;  // ut
    std::string mask;     // snm
    std::string gateway;  // gw
    std::string appVersion;  // apv
    std::string firmware;    // fw
};

class RegistrationQuery {
public:
    static constexpr const char* CONSTANT_Path = "/HubService/SetInfo";
    static constexpr const char* CONSTANT_DefaultAppVersion = "Palvo-V01";

    // The first six digits of the MAC (separators dropped) and the modem's address
    // without its dots: the service tells hubs apart by both.
    static std::string Identity(const std::string& mac, const std::string& modemAddress);
    static std::string Firmware(const std::string& serverVersion, const std::string& configVersion);
    static std::string AppVersion(const std::string& imageVersion);
    // "host" or "host:port" of letters, digits, dots and hyphens: nothing in it can move
    // the request to another place or path.
    static bool IsValidHost(const std::string& host);
    // Raises ArgumentException for a host IsValidHost refuses. Every value is
    // percent-encoded, so none can add or change a key.
    static std::string Url(const std::string& host, const RegistrationFacts& facts);
    // RFC 3986 unreserved characters stay; every other byte becomes %XX.
    static std::string PercentEncode(const std::string& value);
    // What the service answers when it took the report.
    static bool IsSuccess(const std::string& reply);
};
