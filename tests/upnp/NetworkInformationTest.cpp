/*
 * Checks NetworkInformation against the loopback interface's expected address, netmask and
 * all-zero hardware address. It checks that an empty, unknown or over-long interface name gives
 * three empty texts. It also tests OnNetwork's membership check against hand-made networks and
 * against the machine's own local networks.
 */
#include <gtest/gtest.h>

#include "dwserver/upnp/NetworkInformation.h"

using Net::NetworkInformation;

namespace {
TEST(NetworkInformationTest, LoopbackInterfaceFacts)
{
    const NetworkInformation loopback("lo");
    EXPECT_EQ("127.0.0.1", loopback.IpAddress());
    EXPECT_EQ("255.0.0.0", loopback.Netmask());
    EXPECT_EQ("00:00:00:00:00:00", loopback.MacAddress());
}

TEST(NetworkInformationTest, MissingOrUnnamableInterfaceYieldsEmptyTexts)
{
    // The third name is longer than an interface name may be, so it cannot be looked up at all.
    for (const char* name : {"", "no-such-if0", "a-name-far-too-long-for-the-kernel"}) {
        SCOPED_TRACE(name);
        const NetworkInformation missing(name);
        EXPECT_EQ("", missing.IpAddress());
        EXPECT_EQ("", missing.Netmask());
        EXPECT_EQ("", missing.MacAddress());
    }
}

TEST(NetworkInformationTest, LocalNetworksIncludeLoopback)
{
    EXPECT_TRUE(NetworkInformation::OnNetwork("127.0.0.1", NetworkInformation::LocalNetworks()));
}

TEST(NetworkInformationTest, OnlyAddressesInsideANetworkAreOnIt)
{
    // 192.168.1.0/24 and 10.0.0.0/8, host order.
    const std::vector<NetworkInformation::Network> networks = {{0xC0A80105, 0xFFFFFF00}, {0x0A000001, 0xFF000000}};
    const struct {
        const char* address;
        bool on;
    } cases[] = {
        {"192.168.1.1", true},    {"192.168.1.255", true}, {"192.168.2.1", false}, {"10.200.3.4", true},
        {"11.0.0.1", false},      {"8.8.8.8", false},      {"", false},            {"192.168.1", false},
        {"192.168.1.1 ", false},  {"::1", false},          {"host.local", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.on, NetworkInformation::OnNetwork(c.address, networks)) << c.address;
    // An empty network list contains no address.
    EXPECT_FALSE(NetworkInformation::OnNetwork("192.168.1.1", {}));
}
}
