// Where the system bus is looked for, and the names taken after a collision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HAPeng/mdns/BusAddress.h"
#include "HAPeng/mdns/ServiceName.h"

namespace {

using hapmdns::BusAddress;
using hapmdns::BusEndpoint;
using hapmdns::ServiceName;

// A null address stands for an unset variable and gives the two usual socket paths. Otherwise the
// entries, split on ';', are read in order. Only unix entries with path= or abstract= give
// endpoints, and other keys such as guid are skipped. %XX escapes are decoded, so %20 becomes a
// blank. An entry with a cut or non-hex escape gives nothing, as do a tcp entry and tmpdir.
TEST(BusAddressTest, UnixSocketsFromTheVariableOrTheUsualPaths)
{
    struct Case {
        const char* address;
        std::vector<BusEndpoint> endpoints;
    };
    const Case cases[] = {
        {nullptr, {{"/run/dbus/system_bus_socket", false}, {"/var/run/dbus/system_bus_socket", false}}},
        {"unix:path=/tmp/x/bus", {{"/tmp/x/bus", false}}},
        {"unix:abstract=/tmp/dbus-abc,guid=0123", {{"/tmp/dbus-abc", true}}},
        {"unix:guid=01,path=/a%20b/bus", {{"/a b/bus", false}}},
        {"tcp:host=127.0.0.1,port=1;unix:path=/s", {{"/s", false}}},
        {"unix:path=/one;unix:path=/two", {{"/one", false}, {"/two", false}}},
        {"tcp:host=127.0.0.1,port=1", {}},
        {"unix:path=/broken%2", {}},
        {"unix:path=/bad%zz", {}},
        {"unix:tmpdir=/tmp", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE cannot take a null pointer, so the unset case is labelled by text.
        SCOPED_TRACE(c.address ? c.address : "(not set)");
        EXPECT_EQ(BusAddress::systemBus(c.address), c.endpoints);
    }
}

// Only a trailing " #N" counts up, and only when N has no leading zero; any other name gets " #2".
// The name is cut so the result fits: 62 x's plus " #2" would be 65 bytes, so 60 are kept for 63
// in all. The cut steps back over a UTF-8 sequence rather than split it.
TEST(ServiceNameTest, AlternativeNamesCountUpWithinALabel)
{
    const std::string long62(62, 'x');
    struct Case {
        std::string name;
        std::string alternative;
    };
    const Case cases[] = {
        {"Hub Bridge", "Hub Bridge #2"},
        {"Hub Bridge #2", "Hub Bridge #3"},
        {"Hub Bridge #9", "Hub Bridge #10"},
        {"Hub Bridge #99", "Hub Bridge #100"},
        {"Hub #2 Bridge", "Hub #2 Bridge #2"},
        {"Hub Bridge #", "Hub Bridge # #2"},
        {"Hub Bridge #0", "Hub Bridge #0 #2"},
        {"Hub Bridge #x1", "Hub Bridge #x1 #2"},
        {"", " #2"},
        {long62, std::string(60, 'x') + " #2"},
        {std::string(58, 'x') + " #99", std::string(58, 'x') + " #100"},
        // Cut before a two-byte character rather than through it.
        {std::string(59, 'x') + "\xc3\xa9" + "yy", std::string(59, 'x') + " #2"},
        {std::string(58, 'x') + "\xc3\xa9" + "yyy", std::string(58, 'x') + "\xc3\xa9" + " #2"},
        {std::string(59, 'x') + "\xe2\x82\xac" + "y", std::string(59, 'x') + " #2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string alternative = ServiceName::alternative(c.name);
        EXPECT_EQ(alternative, c.alternative);
        EXPECT_LE(alternative.size(), ServiceName::kMaxLength);
    }
}

}  // namespace
