/*
 * Tests the helpers that build a registration report without any network. RegistrationQuery puts
 * an https SetInfo URL together from RegistrationFacts with every value percent-encoded, checks
 * the host, and forms the identity and version texts. It also recognises a successful reply.
 * InterfaceNetworkValues picks an interface's default gateway out of route table text. Facts gives
 * one full set of values that the URL tests change one field at a time.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/services/InterfaceNetworkValues.h"
#include "dwserver/services/RegistrationQuery.h"

namespace {
RegistrationFacts Facts()
{
    RegistrationFacts facts;
    facts.address = "192.168.1.20";
    facts.port = 8080;
    facts.identity = "0A1B2C112233";
    facts.hubType = "Palvo";
    facts.mask = "255.255.255.0";
    facts.gateway = "192.168.1.1";
    facts.appVersion = "Palvo-V01";
    // The firmware text holds ':' and '|', which the URL must carry as %3A and %7C.
    facts.firmware = "s:1.2.3|c:4.5";
    return facts;
}

TEST(RegistrationQueryTest, UrlCarriesEveryKeyInOrder)
{
    // Keys come in a fixed order; cat, sCat and trxfw come from no field set in Facts, and the
    // firmware is the only value here that needs encoding.
    EXPECT_EQ("https://reg.example.invalid/HubService/SetInfo?PrI=192.168.1.20&PrP=8080&mac=0A1B2C112233&ut=Palvo"
              "&cat=03&sCat=3A&snm=255.255.255.0&gw=192.168.1.1&apv=Palvo-V01&fw=s%3A1.2.3%7Cc%3A4.5&trxfw=9D",
              RegistrationQuery::Url("reg.example.invalid", Facts()));
    EXPECT_EQ(0u, RegistrationQuery::Url("127.0.0.1:8443", Facts()).find("https://127.0.0.1:8443/HubService/SetInfo?"));
}

TEST(RegistrationQueryTest, HostileValuesCannotAddOrChangeKeys)
{
    // Letters, digits and ~ _ - . pass through, and every other byte is encoded, each UTF-8 byte
    // separately. '%' itself becomes %25, so text that already looks escaped is encoded again.
    const struct {
        const char* value;
        const char* encoded;
    } cases[] = {
        {"1.2.3.4&gw=evil", "1.2.3.4%26gw%3Devil"},
        {"a b#frag", "a%20b%23frag"},
        {"x;$(reboot)'\"\n", "x%3B%24%28reboot%29%27%22%0A"},
        {"../..%2F", "..%2F..%252F"},
        {"\xC3\xA9~_-.", "%C3%A9~_-."},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.encoded, RegistrationQuery::PercentEncode(c.value)) << c.value;
        RegistrationFacts facts = Facts();
        facts.gateway = c.value;
        const std::string url = RegistrationQuery::Url("reg.example.invalid", facts);
        // The encoded value must sit exactly between &gw= and &apv=, showing it neither ended the
        // gw key early nor added a key.
        EXPECT_NE(std::string::npos, url.find(std::string("&gw=") + c.encoded + "&apv=")) << url;
    }
}

TEST(RegistrationQueryTest, OnlyAPlainHostAndPortAreTaken)
{
    // A host is a name or IPv4 text with an optional port from 1 to 65535. Empty parts, a leading
    // '-' or '.', any of / ? @ # or space, a second colon and bracketed IPv6 are refused.
    const struct {
        const char* host;
        bool valid;
    } cases[] = {
        {"reg.example.invalid", true}, {"127.0.0.1:8443", true}, {"host-1", true},
        {"", false}, {":443", false}, {"host:", false}, {"host:0", false}, {"host:65536", false},
        {"host:44x", false}, {"evil.invalid/path?", false}, {"user@evil.invalid", false}, {"host#", false},
        {"ho st", false}, {"-host", false}, {".host", false}, {"host:443:1", false}, {"[::1]:443", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.valid, RegistrationQuery::IsValidHost(c.host)) << c.host;
    // Url throws ArgumentException for a host that fails the check instead of building a URL.
    EXPECT_THROW(RegistrationQuery::Url("evil.invalid/x?", Facts()), ArgumentException);
}

TEST(RegistrationQueryTest, IdentityIsTheMacStartAndTheModemAddress)
{
    // The identity is the MAC's first three bytes with colons removed, then the modem address with
    // dots removed; a shorter MAC gives what it has, so "0A:1B" yields 0A1B.
    const struct {
        const char* mac;
        const char* modem;
        const char* identity;
    } cases[] = {
        {"0A:1B:2C:3D:4E:5F", "11.22.33", "0A1B2C112233"},
        {"", "11.22.33", "112233"},  // no interface: the modem alone
        {"0A:1B", "11.22.33", "0A1B112233"},
        {"0A:1B:2C:3D:4E:5F", "", "0A1B2C"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.identity, RegistrationQuery::Identity(c.mac, c.modem)) << c.mac;
}

TEST(RegistrationQueryTest, VersionTexts)
{
    // An empty app version falls back to Palvo-V01; the firmware joins both versions as
    // s:...|c:... even when both are empty.
    EXPECT_EQ("Palvo-V01", RegistrationQuery::AppVersion(""));
    EXPECT_EQ("Palvo-V07", RegistrationQuery::AppVersion("Palvo-V07"));
    EXPECT_EQ("s:1.0.2|c:3.1", RegistrationQuery::Firmware("1.0.2", "3.1"));
    EXPECT_EQ("s:|c:", RegistrationQuery::Firmware("", ""));
}

TEST(RegistrationQueryTest, SuccessIsEitherKnownAnswerAnywhere)
{
    // Success needs one of two exact texts anywhere in the reply: the compact JSON with success 1,
    // or "Thank you." with its full stop. Spaced JSON or success 0 fail.
    const struct {
        const char* reply;
        bool success;
    } cases[] = {
        {"{\"error\":null,\"success\":1}", true},
        {"ok {\"error\":null,\"success\":1} ok", true},
        {"<html>Thank you.</html>", true},
        {"Thank you", false},
        {"{\"error\":null,\"success\":0}", false},
        {"{\"error\": null, \"success\": 1}", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.success, RegistrationQuery::IsSuccess(c.reply)) << c.reply;
}

TEST(InterfaceNetworkValuesTest, DefaultGatewayOfTheInterfaceFromTheRouteTable)
{
    // The table uses the kernel route file layout with hex addresses in reversed byte order, so
    // 0100000A reads 10.0.0.1. Only a row for the named interface whose destination is 00000000
    // counts, and "eth" does not match eth0.
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    const struct {
        const char* interfaceName;
        const char* gateway;
    } cases[] = {{"eth0", "10.0.0.1"}, {"wlan0", "192.168.1.1"}, {"lo", ""}, {"eth", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.gateway, InterfaceNetworkValues::DefaultGateway(table, c.interfaceName)) << c.interfaceName;
    EXPECT_EQ("", InterfaceNetworkValues::DefaultGateway("", "eth0"));
    // Malformed rows and gateway fields give empty text, not an exception.
    EXPECT_EQ("", InterfaceNetworkValues::DefaultGateway("Iface\n eth0 00000000 XYZ\neth0 00000000 12\n", "eth0"));
}
}
