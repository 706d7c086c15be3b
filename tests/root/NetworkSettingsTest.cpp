// Network settings through the command runner: the exact argument vectors a change
// becomes, the exact error when a value is refused (then nothing is queued), and the
// five values read back from the tools' outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Exception.h"
#include "dwserver/services/root/NetworkSettings.h"
#include "tests/root/ScriptedRunner.h"

namespace {
using namespace roottest;
using Argvs = std::vector<std::vector<std::string>>;

// Paths of the two tools the settings change is expected to queue.
const char* const Method = "/usr/lib/connman/test/set-ipv4-method";
const char* const Nameservers = "/usr/lib/connman/test/set-nameservers";
// Service id that set_network_settings is expected to take from ServicesListing and pass as each
// tool's second argument.
const char* const Id = "ethernet_0011_cable";

// The five strings in the order set_network_settings takes them.
struct Input {
    const char* mode;
    const char* address;
    const char* mask;
    const char* gateway;
    const char* dns;
};

// Runs set_network_settings on a command list that already holds a stale entry and returns the
// queued argument vectors. On a refusal the list must have been emptied before the exception is
// rethrown. On success every queued command must be a plain argument vector with no shell line,
// and the stale entry must be gone, since the cases compare the whole list.
Argvs Queued(const Input& in, ScriptedRunner& runner)
{
    std::vector<Command> commands = {Command::Args({"stale"})};
    try {
        set_network_settings(in.mode, in.address, in.mask, in.gateway, in.dns, commands);
    } catch (const Exception&) {
        EXPECT_TRUE(commands.empty());
        throw;
    }
    Argvs argvs;
    for (const Command& command : commands) {
        EXPECT_TRUE(command.shellLine.empty());
        argvs.push_back(command.argv);
    }
    return argvs;
}

TEST(NetworkSettingsTest, ChangesBecomeExactArgumentVectors)
{
    struct Case {
        Input in;
        Argvs expected;
    };
    // The mode is matched without regard to case and queued in lowercase. A dhcp or off mode
    // queues only the method. Dns entries split on commas and spaces, each becoming its own
    // argument. When everything is empty, nothing is queued.
    const Case cases[] = {
        {{"manual", "192.168.1.50", "255.255.255.0", "192.168.1.1", ""},
         {{Method, Id, "manual", "192.168.1.50", "255.255.255.0", "192.168.1.1"}}},
        {{"MANUAL", "10.0.0.2", "255.0.0.0", "10.0.0.1", "8.8.8.8"},
         {{Method, Id, "manual", "10.0.0.2", "255.0.0.0", "10.0.0.1"}, {Nameservers, Id, "8.8.8.8"}}},
        {{"Dhcp", "", "", "", ""}, {{Method, Id, "dhcp"}}},
        // A client may post back what it read: the address of a dhcp setting is not used.
        {{"dhcp", "10.0.0.2", "255.0.0.0", "", ""}, {{Method, Id, "dhcp"}}},
        {{"off", "", "", "", ""}, {{Method, Id, "off"}}},
        {{"", "", "", "", "1.1.1.1, 9.9.9.9  8.8.4.4"}, {{Nameservers, Id, "1.1.1.1", "9.9.9.9", "8.8.4.4"}}},
        {{"", "", "", "", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in.mode) + "/" + c.in.dns);
        ScopedRunner runner;
        runner->answers["/usr/lib/connman/test/get-services"] = {0, ServicesListing};
        EXPECT_EQ(c.expected, Queued(c.in, *runner));
        // Only the service lookup runs now; the changes wait for the alarm.
        const Argvs lookups = c.expected.empty() ? Argvs() : Argvs{{"/usr/lib/connman/test/get-services"}};
        EXPECT_EQ(lookups, runner->Argvs());
    }
}

TEST(NetworkSettingsTest, RefusedValuesGiveTheExactErrorAndRunNothing)
{
    const std::string manualMissing =
        "Unable to set network settings to manual mode; address, mask, and gateway must all be specified";
    struct Case {
        Input in;
        std::string error;
    };
    // A mode with anything added to it is refused. Manual needs all three addresses. Each address
    // is checked even under dhcp, where it is otherwise ignored. The error quotes only the single
    // dns entry that failed.
    const Case cases[] = {
        {{"static", "", "", "", ""}, "Unable to set network settings, invalid mode"},
        {{"dhcp;reboot", "", "", "", ""}, "Unable to set network settings, invalid mode"},
        {{"dhcp\n", "", "", "", ""}, "Unable to set network settings, invalid mode"},
        {{"MANUAL", "10.0.0.2", "255.0.0.0", "", ""}, manualMissing},
        {{"manual", "", "255.0.0.0", "10.0.0.1", ""}, manualMissing},
        {{"manual", "10.0.0.2", "", "10.0.0.1", ""}, manualMissing},
        {{"manual", "10.0.0.2; reboot", "255.0.0.0", "10.0.0.1", ""},
         "Unable to set network settings, the address '10.0.0.2; reboot' is not an IPv4 address"},
        {{"manual", "10.0.0.2", "$(reboot)", "10.0.0.1", ""},
         "Unable to set network settings, the mask '$(reboot)' is not an IPv4 address"},
        {{"manual", "10.0.0.2", "255.0.0.0", "'10.0.0.1'", ""},
         "Unable to set network settings, the gateway ''10.0.0.1'' is not an IPv4 address"},
        {{"manual", "10.0.0.2", "255.0.0.0", "10.0.0.1\nreboot", ""},
         "Unable to set network settings, the gateway '10.0.0.1\nreboot' is not an IPv4 address"},
        {{"dhcp", "../../etc", "", "", ""},
         "Unable to set network settings, the address '../../etc' is not an IPv4 address"},
        {{"", "", "", "", "8.8.8.8;reboot"},
         "Unable to set network settings, the dns entry '8.8.8.8;reboot' is not an IPv4 address"},
        {{"", "", "", "", "8.8.8.8 `reboot`"},
         "Unable to set network settings, the dns entry '`reboot`' is not an IPv4 address"},
        {{"", "", "", "", "\"8.8.8.8\""},
         "Unable to set network settings, the dns entry '\"8.8.8.8\"' is not an IPv4 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ScopedRunner runner;
        runner->answers["/usr/lib/connman/test/get-services"] = {0, ServicesListing};
        try {
            Queued(c.in, *runner);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(c.error, e.Message());
        }
        // A refused value leaves the runner with nothing queued.
        EXPECT_TRUE(runner->commands.empty());
    }
}

TEST(NetworkSettingsTest, AMissingServiceFailsInsteadOfShiftingTheArguments)
{
    // An empty listing and a service name containing ';' must both give the not-found error rather
    // than tool arguments with the id missing.
    for (const char* listing : {"", "[ /net/connman/service/eth;reboot ]\n"}) {
        SCOPED_TRACE(listing);
        ScopedRunner runner;
        runner->answers["/usr/lib/connman/test/get-services"] = {0, listing};
        try {
            Queued({"dhcp", "", "", "", "8.8.8.8"}, *runner);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ("Unable to set network settings, the network service could not be found", e.Message());
        }
    }
}

TEST(NetworkSettingsTest, ReadsTheFiveValuesFromTheTools)
{
    ScopedRunner runner;
    // Address and mask are read from the interface listing, the gateway from the default route
    // line, and dns from the nameserver line; the mode is read back as dhcp.
    runner->answers["/sbin/ifconfig"] = {0, "eth0      Link encap:Ethernet  HWaddr 00:11:22:33:44:55\n"
                                            "          inet addr:192.168.1.23  Bcast:192.168.1.255  Mask:255.255.255.0\n"};
    runner->answers["/sbin/route"] = {0, "Kernel IP routing table\n"
                                         "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n"
                                         "0.0.0.0         192.168.1.1     0.0.0.0         UG    0      0        0 eth0\n"};
    runner->answers["/bin/cat"] = {0, "nameserver 192.168.1.2\n"};
    std::string mode, address, mask, gateway, dns;
    get_network_settings(mode, address, mask, gateway, dns);
    EXPECT_EQ((std::vector<std::string>{"dhcp", "192.168.1.23", "255.255.255.0", "192.168.1.1", "192.168.1.2"}),
              (std::vector<std::string>{mode, address, mask, gateway, dns}));
    // The three tools run once each, in this order, with these arguments.
    EXPECT_EQ((Argvs{{"/sbin/ifconfig", "-a"}, {"/sbin/route", "-n"}, {"/bin/cat", "/etc/resolv.conf"}}),
              runner->Argvs());
}

TEST(NetworkSettingsTest, ValuesNotFoundStayAsPassed)
{
    // Whatever the tools print holds none of the values, so all five outputs keep the values
    // passed in.
    ScopedRunner runner;  // every tool prints nothing
    std::string mode = "m", address = "a", mask = "k", gateway = "g", dns = "d";
    get_network_settings(mode, address, mask, gateway, dns);
    EXPECT_EQ((std::vector<std::string>{"m", "a", "k", "g", "d"}),
              (std::vector<std::string>{mode, address, mask, gateway, dns}));
}

}
