// The REST commands of the Zevra service, through the REST service, over the real
// device network whose commands end as the test scripts them.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>

#include "common/Log.h"
#include "common/xml/Xml.h"
#include "dwserver/services/ListenerChannels.h"
#include "tests/services/ZevraHub.h"
#include "tests/support/TestEnvironment.h"

using namespace servicetest;
using Zevra::ZevraPropertyList;

namespace {
const int Lamp = ZevraHub::CONSTANT_Lamp;
const int Switch = ZevraHub::CONSTANT_Switch;
const int Trx = ZevraHub::CONSTANT_Trx;
const int Remote = 0x3A0001;

// Fixture giving each test a fresh hub with three added devices besides the modem. That is why an
// unfiltered describe counts 4 entries and why the tests see the lamp at 1A.2B.3C, the fan at
// 2A.10.01 and the modem at 11.22.33.
class ZevraRestTest : public ::testing::Test {
protected:
    // Every test starts from the same three devices with fixed names and locations. Sorting,
    // listing and stored-text tests compare against those exact texts.
    ZevraRestTest()
    {
        // Switched off for as long as the fixture lives; the destructor sets it back to true, so
        // the setting does not leak into tests outside this fixture.
        Log::dwserver_log_mode = false;
        hub_.AddDevice(Lamp, DimmerIdentity(), "Lamp", "Kitchen");
        hub_.AddDevice(Switch, SwitchIdentity(), "Fan", "Attic");
        // The list reports this device as MiniRemote4. The toggle and identify tests expect it to
        // be left out of status-driven work, while identify of every device still asks it.
        hub_.AddDevice(Remote, Zevra::ZevraDeviceIdentity(0x00, 0x10, 0x41), "Remote", "Hall");
    }
    ~ZevraRestTest() override { Log::dwserver_log_mode = true; }

    // The "error" entry of a reply, empty when there is none. The default reply writes
    // number-like values bare (0x10 too), so it is read as text, not as JSON.
    static std::string Error(const Reply& reply)
    {
        // Matches `"error":`, an optional space, then a quoted string whose backslash escapes are
        // kept inside the capture. An escaped quote therefore does not end the match early.
        static const std::regex entry(R"re("error": ?"((?:[^"\\]|\\.)*)")re");
        std::smatch match;
        // A reply without an error entry yields the empty string, which is what the success checks
        // compare against.
        if (!std::regex_search(reply.body, match, entry)) return std::string();
        // Only `\"` is turned back into a quote; other escapes stay as written. For example,
        // `"error": "Key \"x\" not found."` reads as `Key "x" not found.`.
        return std::regex_replace(match[1].str(), std::regex(R"re(\\")re"), "\"");
    }

    // Command names the scripted layer recorded for one address, in the order they were sent. The
    // order is what the toggle and add tests compare.
    std::vector<std::string> Sent(int address) { return hub_.Layer().Commands(address); }

    ZevraHub hub_;
};
}

// ---- zevra/command --------------------------------------------------------------

TEST_F(ZevraRestTest, CommandRunsTheCanonicalCommandAndRepliesWithItsOutputs)
{
    // Scripts the lamp's reply to On. Its OnLevel output is merged into the REST reply next to the
    // command and device members.
    hub_.Layer().Answer(Lamp, "On", Properties({{"OnLevel", 255}}));
    // GET and POST must behave alike, so the same expectations run once per method.
    for (const char* method : {"GET", "POST"}) {
        // Cleared each round so that LastSent and the recorded calls reflect only this request.
        hub_.Layer().calls.clear();
        // The device is written without dots in lowercase and the key in lowercase. The reply
        // still shows the canonical command name "On" and the dotted uppercase address.
        const std::string target = "/zevra/command?device=1a.2b.3c&key=on";
        const Reply reply = std::string(method) == "GET" ? hub_.Get(target) : hub_.Post(target);
        EXPECT_TRUE(reply.handled);
        EXPECT_EQ("application/json", reply.contentType);
        // Members appear in byte order: "OnLevel" sorts before "command" because uppercase letters
        // come first.
        EXPECT_EQ("{\"OnLevel\":255,\"command\":\"On\",\"device\":\"1A.2B.3C\"}", reply.body) << method;
        ASSERT_NE(nullptr, hub_.Layer().LastSent(Lamp, "On"));
        // The query gave no OnLevel, yet 255 was sent, so the service fills a default input.
        EXPECT_EQ(255, hub_.Layer().LastSent(Lamp, "On")->input.Value("OnLevel")) << "OnLevel defaults to 255";
    }
}

// Inputs may be decimal, hex with a 0x prefix, or a dotted address read as one number, e.g.
// 00.00.07 gives 7. Parameter names and device names match without regard to case.
TEST_F(ZevraRestTest, CommandInputsReadAsNumbersOrDottedAddresses)
{
    struct Case {
        const char* query;
        int sent;
    } cases[] = {{"device=1A2B3C&key=On&OnLevel=128", 128},
                 {"device=1A2B3C&key=On&onlevel=0x1F", 0x1F},
                 {"device=trx&key=GroupOn&LinkGroup=00.00.07", 7},
                 {"device=TRX&key=GroupOn&LinkGroup=12", 12}};
    for (const auto& c : cases) {
        hub_.Layer().calls.clear();
        const Reply reply = hub_.Get(std::string("/zevra/command?") + c.query);
        EXPECT_EQ("", Error(reply)) << c.query;
        ASSERT_EQ(1u, hub_.Layer().calls.size()) << c.query;
        const ZevraPropertyList& input = hub_.Layer().calls[0].input;
        // Each command here takes a single input, so the first key of the sent list is the value
        // under test.
        EXPECT_EQ(c.sent, input.Value(input.KeyAt(0))) << c.query;
    }
}

TEST_F(ZevraRestTest, CommandInputErrorsSendNothingAndAnswerWithTheDefaultReply)
{
    struct Case {
        const char* query;
        const char* error;
    } cases[] = {
        {"device=1A.2B.3C&key=On&OnLevel=abc", "Invalid argument 'OnLevel' for device command 'On'."},
        {"device=1A.2B.3C&key=On&OnLevel=1A.2B", "Invalid argument 'OnLevel' for device command 'On'."},
        {"device=trx&key=groupon", "Missing argument 'LinkGroup' for device command 'GroupOn'."},
        {"device=0A.0B.0C&key=On", "Key '0A.0B.0C' not found."},
        {"device=nowhere&key=On", "Value 'nowhere' is not a valid Zevra address."},
        {"device=0x1000000&key=On", "Value '0x1000000' is not a valid Zevra address."},
        {"device=1A.2B.3C&key=On&response=yes", "Value 'yes' is not a valid JavaScript boolean value."},
    };
    for (const auto& c : cases) {
        const Reply reply = hub_.Get(std::string("/zevra/command?") + c.query);
        EXPECT_EQ(c.error, Error(reply)) << c.query;
        // The error form is the text reply with a space after each colon, unlike the compact
        // success JSON. It also names the REST command rather than the device command.
        EXPECT_NE(std::string::npos, reply.body.find("\"command\": \"zevra/command\"")) << c.query;
        // Calls are never cleared in this loop, so this proves that none of the cases reached the
        // line.
        EXPECT_TRUE(hub_.Layer().calls.empty()) << c.query;
    }
    // The exact wording for an unknown command name is not pinned; only that some error comes
    // back.
    EXPECT_NE("", Error(hub_.Get("/zevra/command?device=1A.2B.3C&key=NoSuchCommand")));
    // A device without a key reports the missing required parameter by its REST name.
    EXPECT_EQ("The following required parameters were not specified: 'key'", Error(hub_.Get("/zevra/command?device=trx")));
}

TEST_F(ZevraRestTest, CommandThatFailsOnTheLineIsAnError)
{
    // Fail makes the layer report a line failure for this address and command only.
    hub_.Layer().Fail(Lamp, "On");
    const Reply reply = hub_.Get("/zevra/command?device=1A.2B.3C&key=On");
    // The message names the dotted device address and the canonical command name.
    EXPECT_EQ("Device 1A.2B.3C command 'On' failed.", Error(reply));
    EXPECT_EQ("zevra/command", reply.Object()->get_string("command"));
    // The failing command was still sent exactly once; the error comes from its outcome, not from
    // a check before sending.
    EXPECT_EQ(1u, hub_.Layer().calls.size());
}

TEST_F(ZevraRestTest, CommandShowsTheResponseTextOnlyWhenAsked)
{
    // An empty property list means the command succeeds with no outputs, so only the command and
    // device members remain unless the response text is asked for.
    hub_.Layer().Answer(Switch, "Off", ZevraPropertyList());
    // With response=true the reply gains a "response" member, here empty.
    EXPECT_EQ("{\"command\":\"Off\",\"device\":\"2A.10.01\",\"response\":\"\"}",
              hub_.Post("/zevra/command?device=2A.10.01&key=Off&response=true").body);
    EXPECT_EQ("{\"command\":\"Off\",\"device\":\"2A.10.01\"}", hub_.Post("/zevra/command?device=2A.10.01&key=Off").body);
}

TEST_F(ZevraRestTest, ToggleTurnsOnWhatIsOffAndOffWhatIsOnAndSkipsOtherDevices)
{
    // OnLevel 0 makes the lamp count as off and 255 makes the fan count as on. Each device is
    // toggled from its own status.
    hub_.Layer().Answer(Lamp, "StatusRequest", Properties({{"OnLevel", 0}}));
    hub_.Layer().Answer(Switch, "StatusRequest", Properties({{"OnLevel", 255}}));
    // The key is matched without regard to case, and "*" means every device. The reply is a
    // tab-indented array in address order.
    const Reply reply = hub_.Get("/zevra/command?device=*&key=TOGGLE");
    EXPECT_EQ("[\n\t{\n\t\t\"On\": true,\n\t\t\"device\": \"1A.2B.3C\"\n\t},\n\t{\n\t\t\"On\": false,\n\t\t\"device\": \"2A.10.01\"\n\t}\n]\n",
              reply.body);
    // Status is always read first, then the opposite command is sent. The lamp gets On with the
    // default level 255.
    EXPECT_EQ((std::vector<std::string>{"StatusRequest", "On"}), Sent(Lamp));
    EXPECT_EQ(255, hub_.Layer().LastSent(Lamp, "On")->input.Value("OnLevel"));
    EXPECT_EQ((std::vector<std::string>{"StatusRequest", "Off"}), Sent(Switch));
    // The remote and the modem receive no StatusRequest at all, so they are skipped before any
    // command is sent.
    EXPECT_TRUE(Sent(Remote).empty());
    EXPECT_TRUE(Sent(Trx).empty());
}

TEST_F(ZevraRestTest, ToggleOfADeviceThatDoesNotAnswerIsAnError)
{
    // When status cannot be read, the toggle stops. Only the StatusRequest was sent, with no On or
    // Off after it.
    hub_.Layer().Fail(Lamp, "StatusRequest");
    EXPECT_EQ("Device 1A.2B.3C command 'StatusRequest' failed.", Error(hub_.Get("/zevra/command?device=1A2B3C&key=toggle")));
    EXPECT_EQ(std::vector<std::string>{"StatusRequest"}, Sent(Lamp));
}

// ---- zevra/status ---------------------------------------------------------------

TEST_F(ZevraRestTest, StatusListsTheLevelOfEveryDeviceWithAStatusCommandIndented)
{
    // Status is answered from StatusRequest outputs, one object per device, in address order.
    hub_.Layer().Answer(Lamp, "StatusRequest", Properties({{"OnLevel", 77}}));
    hub_.Layer().Answer(Switch, "StatusRequest", Properties({{"OnLevel", 0}}));
    EXPECT_EQ("[\n\t{\n\t\t\"OnLevel\": 77,\n\t\t\"device\": \"1A.2B.3C\"\n\t},\n\t{\n\t\t\"OnLevel\": 0,\n\t\t\"device\": \"2A.10.01\"\n\t}\n]\n",
              hub_.Get("/zevra/status").body);
    // Naming a single device still yields an array, unlike describe.
    EXPECT_EQ("[\n\t{\n\t\t\"OnLevel\": 77,\n\t\t\"device\": \"1A.2B.3C\"\n\t}\n]\n",
              hub_.Get("/zevra/status?device=1A.2B.3C").body);

    // Fail set after Answer wins for that address: the next status request reports the line
    // failure.
    hub_.Layer().Fail(Switch, "StatusRequest");
    EXPECT_EQ("Device 2A.10.01 command 'StatusRequest' failed.", Error(hub_.Get("/zevra/status?device=2A.10.01")));
}

// ---- zevra/describe, zevra/list, zevra/identify ----------------------------------

TEST_F(ZevraRestTest, DescribeAnswersAnArrayForManyAndAnObjectForOne)
{
    // With no device named, every device including the modem is described as an array.
    const json_node_ptr all = hub_.Get("/zevra/describe").Json();
    ASSERT_TRUE(all->is_array());
    EXPECT_EQ(4u, all->as_array().size());

    // Devices are comma separated, and "%20" decodes to a space after the comma that is ignored.
    // The reply keeps the order of the request, not address order.
    const json_node_ptr two = hub_.Get("/zevra/describe?device=2A.10.01,%201A.2B.3C").Json();
    ASSERT_TRUE(two->is_array());
    EXPECT_EQ("2A.10.01", two->as_array().get_object(0).get_string("device"));
    EXPECT_EQ("1A.2B.3C", two->as_array().get_object(1).get_string("device"));

    // A single device, here named "Trx" in mixed case for the modem, yields a bare object instead
    // of an array.
    const json_object_ptr modem = hub_.Get("/zevra/describe?device=Trx").Object();
    EXPECT_EQ("11.22.33", modem->get_string("device"));
    EXPECT_EQ("Trx", modem->get_string("deviceType"));

    // One unknown address in the list fails the whole request with that key's error.
    EXPECT_EQ("Key '0A.0B.0C' not found.", Error(hub_.Get("/zevra/describe?device=1A.2B.3C,0A.0B.0C")));
    // An empty item between two commas is reported as a null device argument.
    EXPECT_EQ("Argument value 'device' cannot be null.", Error(hub_.Get("/zevra/describe?device=1A.2B.3C,,2A.10.01")));
}

TEST_F(ZevraRestTest, DescribeIsIndentedOnlyWithFormattedOutput)
{
    // Without FormattedOutput the describe reply holds no newline at all.
    EXPECT_EQ(std::string::npos, hub_.Get("/zevra/describe?device=1A.2B.3C").body.find('\n'));
    HubOptions options;
    options.parameters["FormattedOutput"] = "true";
    // A second hub built with the FormattedOutput parameter. The fixture hub keeps its compact
    // output.
    ZevraHub formatted(options);
    // The formatted object starts at offset 0 with a tab-indented "commands" member.
    EXPECT_EQ(0u, formatted.Get("/zevra/describe?device=trx").body.find("{\n\t\"commands\""));
}

TEST_F(ZevraRestTest, ListIsTheSortedDeviceListText)
{
    const Reply reply = hub_.Get("/zevra/list");
    EXPECT_EQ("application/json", reply.contentType);
    // Sorted by location: the modem's empty location first, then Attic, Hall, Kitchen. The lamp
    // comes last although its name sorts before "Remote". Only the modem entry carries a "link"
    // member.
    EXPECT_EQ("[\n"
              "\t{ \"location\": \"\", \"name\": \"(TRX)\", \"device\": \"11.22.33\", \"deviceType\": \"Trx\", \"link\": \"up\" },\n"
              "\t{ \"location\": \"Attic\", \"name\": \"Fan\", \"device\": \"2A.10.01\", \"deviceType\": \"OnOffSwitch\" },\n"
              "\t{ \"location\": \"Hall\", \"name\": \"Remote\", \"device\": \"3A.00.01\", \"deviceType\": \"MiniRemote4\" },\n"
              "\t{ \"location\": \"Kitchen\", \"name\": \"Lamp\", \"device\": \"1A.2B.3C\", \"deviceType\": \"Dimmer\" }\n"
              "]\n",
              reply.body);
}

TEST_F(ZevraRestTest, ALostModemLinkShowsInTheListAndFailedCommandsSaySo)
{
    // linkUp is read by the list and by the failure message, so it changes both without
    // re-creating the hub.
    hub_.Layer().linkUp = false;
    hub_.Layer().Fail(Lamp, "On");
    EXPECT_NE(std::string::npos, hub_.Get("/zevra/list").body.find("\"deviceType\": \"Trx\", \"link\": \"down\" }"));
    // While the link is down, the scripted line failure is reported with the link-down text
    // instead of the device failure text.
    EXPECT_EQ(Zevra::LinkDownMessage(), Error(hub_.Get("/zevra/command?device=1A.2B.3C&key=On")));

    hub_.Layer().linkUp = true;
    // With the link back up, the same scripted failure gives the ordinary per-device message.
    EXPECT_EQ("Device 1A.2B.3C command 'On' failed.", Error(hub_.Get("/zevra/command?device=1A.2B.3C&key=On")));
    EXPECT_NE(std::string::npos, hub_.Get("/zevra/list").body.find("\"link\": \"up\" }"));
}

TEST_F(ZevraRestTest, IdentifyReportsWhatEachDeviceSaid)
{
    // Added straight to the network's device list without an identity, so identify has something
    // to learn.
    hub_.Network().DeviceList().AddDevice(0x0A0B0C);
    // The IDRequest outputs are the identity that identify reports back.
    hub_.Layer().Answer(0x0A0B0C, "IDRequest", Properties({{"DevCat", 2}, {"SubCat", 0x2A}, {"FirmwareVersion", 0x45}}));
    hub_.Layer().Answer(0x0A0B0C, "Device.ZevraEngineVersion", Properties({{"Device.ZevraEngineVersion", 2}}));
    // The lamp's identify fails on the line; the batch test below shows how that is reported.
    hub_.Layer().Fail(Lamp, "IDRequest");

    // One device gives an object. Hex inputs come back decimal (0x2A is 42, 0x45 is 69), and the
    // type is resolved from the identity.
    EXPECT_EQ("{\"devCat\":2,\"device\":\"0A.0B.0C\",\"deviceType\":\"OnOffSwitch\",\"firmwareVersion\":69,\"subCat\":42}",
              hub_.Post("/zevra/identify?device=0A0B0C").body);
    // For several devices, the reply is an array in request order. A device whose IDRequest failed
    // shows only its address, with no error member, and the rest still run.
    EXPECT_EQ("[{\"device\":\"1A.2B.3C\"},{\"devCat\":2,\"device\":\"0A.0B.0C\",\"deviceType\":\"OnOffSwitch\","
              "\"firmwareVersion\":69,\"subCat\":42}]",
              hub_.Post("/zevra/identify?device=1A.2B.3C,0A.0B.0C").body);
}

TEST_F(ZevraRestTest, IdentifyOfEveryDeviceSkipsTheModemButNotWhenItIsNamed)
{
    // All three devices fail their IDRequest, so the reply is made only of address entries. The
    // test checks which devices were asked, not what they said.
    for (int address : {Lamp, Switch, Remote}) hub_.Layer().Fail(address, "IDRequest");
    const json_node_ptr all = hub_.Post("/zevra/identify?device=*").Json();
    // On failure the body is fetched again to show what came back.
    ASSERT_TRUE(all && all->is_array()) << hub_.Post("/zevra/identify?device=*").body;
    std::vector<std::string> asked;
    for (size_t i = 0; i < all->as_array().size(); ++i) asked.push_back(all->as_array().get_object(i).get_string("device"));
    // "*" asks every device in address order except the modem.
    EXPECT_EQ((std::vector<std::string>{"1A.2B.3C", "2A.10.01", "3A.00.01"}), asked);
    // The modem is not asked when "*" is used.
    EXPECT_TRUE(Sent(Trx).empty());

    // Naming the modem explicitly is an error rather than a silent skip.
    EXPECT_NE("", Error(hub_.Post("/zevra/identify?device=trx")));
}

// ---- zevra/add, zevra/remove, zevra/sync ------------------------------------------

TEST_F(ZevraRestTest, AddWithAnIdentitySetsTheTypeAndTheChecksumAndNeverAddsTwice)
{
    // An address with a 0x prefix is accepted. Given an identity and checksum=false, the device is
    // added with Checksum 0 and without sending anything.
    const json_object_ptr added = hub_.Post("/zevra/add?device=0x0A0B0C&devCat=2&subCat=0x2A&firmwareVersion=0x45&checksum=false").Object();
    EXPECT_EQ("0A.0B.0C", added->get_string("device"));
    EXPECT_EQ("OnOffSwitch", added->get_string("deviceType"));
    EXPECT_EQ(0, added->get_object("properties").get_number("Checksum"));
    EXPECT_TRUE(hub_.Layer().calls.empty());

    // The device count before the repeated add, to show the second add does not create a duplicate
    // entry.
    const int count = hub_.Network().Devices().Count();
    // Adding an address already present returns that device again, here written in the undotted
    // form.
    EXPECT_EQ("0A.0B.0C", hub_.Post("/zevra/add?device=0A0B0C&devCat=2&subCat=0x2A&firmwareVersion=0x45&checksum=false")
                              .Object()->get_string("device"));
    EXPECT_EQ(count, hub_.Network().Devices().Count());

    // A non-number identity field is refused.
    EXPECT_EQ("Value 'x' is not a valid JavaScript number.", Error(hub_.Post("/zevra/add?device=0A0B0D&devCat=x")));
    // An empty device value is reported as null.
    EXPECT_EQ("Argument value 'device' cannot be null.", Error(hub_.Post("/zevra/add?device=")));
}

TEST_F(ZevraRestTest, AddWithoutAnIdentityLinksTheDeviceWithTheModem)
{
    const int address = 0x0A0B0C;
    // Without an identity, the engine version is read first and then a link with the modem is
    // made. The LinkTrx outputs carry the identity.
    hub_.Layer().Answer(address, "Device.ZevraEngineVersion", Properties({{"Device.ZevraEngineVersion", 2}}));
    hub_.Layer().Answer(address, "LinkTrx",
                        Properties({{"FromAddress", address}, {"LinkGroup", 1}, {"DevCat", 1}, {"SubCat", 0x20}, {"FirmwareVersion", 0x45}}));
    const json_object_ptr added = hub_.Post("/zevra/add?device=0A.0B.0C").Object();
    // The identity from the LinkTrx reply resolves to a dimmer, and the checksum flag defaults to
    // 1.
    EXPECT_EQ("Dimmer", added->get_string("deviceType"));
    EXPECT_EQ(1, added->get_object("properties").get_number("Checksum"));
    // Exact order: engine version, then the link with the modem.
    EXPECT_EQ((std::vector<std::string>{"Device.ZevraEngineVersion", "LinkTrx"}), Sent(address));
}

TEST_F(ZevraRestTest, AnAddThatFailsLeavesNoDeviceWithoutItsIdentity)
{
    const int address = 0x0A0B0C;
    hub_.Layer().Answer(address, "Device.ZevraEngineVersion", Properties({{"Device.ZevraEngineVersion", 2}}));
    // Two ways an add fails: the link fails, or the given identity matches no device template.
    struct Case {
        const char* query;
        bool linkFails;
        const char* error;
    } cases[] = {
        {"/zevra/add?device=0A.0B.0C", true, "Device 0A.0B.0C command 'LinkTrx' failed."},
        {"/zevra/add?device=0A.0B.0C&devCat=0x77&subCat=0x77&firmwareVersion=1", false,
         "Could not match device template for device 0A.0B.0C (DevCat=77 SubCat=77 FirmwareVersion=01)"},
    };
    for (const auto& c : cases) {
        // The LinkTrx failure is scripted only for the first case.
        if (c.linkFails) hub_.Layer().Fail(address, "LinkTrx");
        const int count = hub_.Network().Devices().Count();
        EXPECT_EQ(c.error, Error(hub_.Post(c.query))) << c.query;
        // A failed add removes the device it had begun to add, so no device without an identity
        // stays in the list.
        EXPECT_FALSE(hub_.Network().Devices().ContainsDevice(address)) << c.query;
        EXPECT_EQ(count, hub_.Network().Devices().Count()) << c.query;
    }
    // A device the list had before the call stays, whatever the add did.
    hub_.Layer().Fail(Lamp, "LinkTrx");
    // The lamp was in the list before this add, so even a failed add keeps it.
    EXPECT_NE("", Error(hub_.Post("/zevra/add?device=1A.2B.3C")));
    EXPECT_TRUE(hub_.Network().Devices().ContainsDevice(Lamp));
}

TEST_F(ZevraRestTest, RemoveReportsTheRemovalOnListenerChannelsAndSkipsReleasedDevices)
{
    // Opens the first non-persistent channel of a fresh hub, number 2, filtered to one message
    // name. It is read below.
    hub_.Post("/zevra/listen?message=RemoveDeviceComplete");
    hub_.Network().DeviceList().AddDevice(0x0A0B0C);  // never identified: the list lets it go at once

    // The device never had an identity, so it is removed at once. With sync=true the modem's table
    // is updated in the same request.
    const Reply reply = hub_.Post("/zevra/remove?device=0A.0B.0C&sync=true");
    EXPECT_EQ("", Error(reply));
    EXPECT_FALSE(hub_.Network().Devices().ContainsDevice(0x0A0B0C));
    // Nothing is sent to the removed device itself.
    EXPECT_TRUE(Sent(0x0A0B0C).empty());
    EXPECT_FALSE(Sent(Trx).empty()) << "the modem's table is brought in step";

    // Reading channel 2 collects the removal message queued during the remove.
    const json_object_ptr data = hub_.Get("/zevra/listen?channel=2").Object();
    ASSERT_EQ(1u, data->get_array("messages").size());
    // json_save with false writes the message compactly, so its members can be compared as one
    // string.
    EXPECT_EQ("{\"device\":\"0A.0B.0C\",\"message\":\"RemoveDeviceComplete\"}",
              json_save(data->get_array("messages").get_node(0), false));
}

TEST_F(ZevraRestTest, RemoveOfEveryDeviceLeavesTheModemAndRefusesItByName)
{
    // "*" removes every device without an error.
    EXPECT_EQ("", Error(hub_.Post("/zevra/remove?device=*")));
    // Identified devices are only marked as being removed until their synchronisation runs.
    EXPECT_TRUE(hub_.Network().Device(Lamp).Removing()) << "identified devices wait for their synchronisation";
    EXPECT_FALSE(hub_.Network().TrxDevice().Removing());
    // Naming the modem is refused, unlike "*", which passes over it.
    EXPECT_EQ("Cannot remove the TRX device.", Error(hub_.Post("/zevra/remove?device=trx")));
}

TEST_F(ZevraRestTest, SyncReadsTheTablesOfTheNamedOrOfAllDevices)
{
    // Sync of one device sends its table reads to that device only.
    EXPECT_EQ("", Error(hub_.Post("/zevra/sync?device=1A.2B.3C")));
    EXPECT_FALSE(Sent(Lamp).empty());
    EXPECT_TRUE(Sent(Switch).empty());

    // Cleared so the second sync's traffic is judged alone.
    hub_.Layer().calls.clear();
    // Sync without a device reaches every device, the modem included.
    EXPECT_EQ("", Error(hub_.Post("/zevra/sync")));
    EXPECT_FALSE(Sent(Lamp).empty());
    EXPECT_FALSE(Sent(Switch).empty());
    EXPECT_FALSE(Sent(Trx).empty());
}

// ---- zevra/link, zevra/unlink ----------------------------------------------------

TEST_F(ZevraRestTest, LinkAndUnlinkChangeBothTables)
{
    // One request writes both sides. The responder record gets data1=200 for group 3.
    EXPECT_EQ("", Error(hub_.Post("/zevra/link?controller=1A.2B.3C&responder=2A.10.01&group=3&data1=200")));
    Zevra::IZevraDevice& lamp = hub_.Network().Device(Lamp);
    Zevra::IZevraDevice& fan = hub_.Network().Device(Switch);
    ASSERT_TRUE(lamp.HasControllerLink(fan, 3));
    ASSERT_TRUE(fan.HasResponderLink(lamp, 3));
    EXPECT_EQ(200, fan.ResponderLink(lamp, 3).Data1());
    // The controller record holds 1 in Data1, although the request gave only data1.
    EXPECT_EQ(1, lamp.ControllerLink(fan, 3).Data1());

    EXPECT_EQ("", Error(hub_.Post("/zevra/unlink?controller=1A.2B.3C&responder=2A.10.01&group=3")));
    EXPECT_FALSE(lamp.HasControllerLink(fan, 3));
    EXPECT_FALSE(fan.HasResponderLink(lamp, 3));

    // An unknown responder is reported by its address key.
    EXPECT_EQ("Key '0A.0B.0C' not found.", Error(hub_.Post("/zevra/link?controller=1A.2B.3C&responder=0A.0B.0C")));
    EXPECT_EQ("Value 'one' is not a valid JavaScript number.",
              Error(hub_.Post("/zevra/link?controller=1A.2B.3C&responder=2A.10.01&group=one")));
    // data1=300 does not fit a byte, so the link is refused.
    EXPECT_NE("", Error(hub_.Post("/zevra/link?controller=1A.2B.3C&responder=2A.10.01&data1=300")));
    // Linking a device to itself is refused.
    EXPECT_NE("", Error(hub_.Post("/zevra/link?controller=1A.2B.3C&responder=1A.2B.3C")));
}

// ---- zevra/property --------------------------------------------------------------

TEST_F(ZevraRestTest, PropertyGetShowsOneEntryPerDeviceInAddressOrder)
{
    // Sets the checksum under its full key, so both key spellings below read the same entry.
    hub_.Network().Device(Lamp).Properties().Value("Device.Checksum", 1);
    struct Case {
        const char* query;
        const char* body;
    } cases[] = {
        {"device=2A.10.01,1A.2B.3C,2A.10.01&key=Name",
         "[\n\t{\n\t\t\"Name\": \"\\\"Lamp\\\"\",\n\t\t\"device\": \"1A.2B.3C\"\n\t},\n"
         "\t{\n\t\t\"Name\": \"\\\"Fan\\\"\",\n\t\t\"device\": \"2A.10.01\"\n\t}\n]\n"},
        {"device=1A.2B.3C&key=Location", "[\n\t{\n\t\t\"Location\": \"\\\"Kitchen\\\"\",\n\t\t\"device\": \"1A.2B.3C\"\n\t}\n]\n"},
        {"device=1A.2B.3C&key=Checksum", "[\n\t{\n\t\t\"Checksum\": \"1\",\n\t\t\"device\": \"1A.2B.3C\"\n\t}\n]\n"},
        {"device=1A.2B.3C&key=Device.Checksum", "[\n\t{\n\t\t\"Checksum\": \"1\",\n\t\t\"device\": \"1A.2B.3C\"\n\t}\n]\n"},
        {"device=1A.2B.3C",
         "[\n\t{\n\t\t\"device\": \"1A.2B.3C\",\n\t\t\"error\": \"Invalid property '*' for device '1A.2B.3C'.\"\n\t}\n]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.body, hub_.Get(std::string("/zevra/property?") + c.query).body) << c.query;
}

TEST_F(ZevraRestTest, PropertyPostSetsNameAndLocationAndRefusesReadOnlyAndUnknownProperties)
{
    // Parameter names match without regard to case, so name and LOCATION both set.
    EXPECT_EQ("", Error(hub_.Post("/zevra/property?device=1A.2B.3C&name=Desk&LOCATION=Study")));
    EXPECT_EQ("Desk", hub_.Network().Device(Lamp).Name());
    EXPECT_EQ("Study", hub_.Network().Device(Lamp).Location());

    // Two devices, one read-only property and one writable property.
    const Reply readOnly = hub_.Post("/zevra/property?device=1A.2B.3C,2A.10.01&Checksum=1&Name=Changed");
    // The reported error names the fan.
    EXPECT_EQ("Cannot change read-only property 'Checksum' for device '2A.10.01'.", Error(readOnly));
    // Neither Name=Changed nor Checksum reaches the lamp: once a read-only property is met, the
    // device's remaining parameters are skipped.
    EXPECT_EQ("Desk", hub_.Network().Device(Lamp).Name()) << "the rest of the device's parameters are skipped";
    EXPECT_FALSE(hub_.Network().Device(Lamp).Properties().ContainsKey("Device.Checksum"));

    // An unknown property name is refused for the device named in the request.
    EXPECT_EQ("Invalid property 'Colour' for device '1A.2B.3C'.",
              Error(hub_.Post("/zevra/property?device=1A.2B.3C&Colour=0x10")));
}

// ---- zevra/group, zevra/group_list, zevra/group_command -----------------------------

TEST_F(ZevraRestTest, GroupPostCreatesReplacesAndDeletesGroups)
{
    // A new group gets number 2 here. Its members come from the JSON body of the POST.
    const std::string scene = "{\"name\":\"Evening\",\"members\":[{\"device\":\"1A.2B.3C\"},{\"device\":\"2A.10.01\"}]}";
    EXPECT_EQ("{\"group\":2}", hub_.Post("/zevra/group", scene).body);
    const json_object_ptr group = hub_.Get("/zevra/group?group=2").Object();
    EXPECT_EQ("Evening", group->get_string("name"));
    EXPECT_EQ(2u, group->get_array("members").size());
    // The group list shows each group's number, name and member count.
    EXPECT_EQ("[{\"count\":2,\"group\":2,\"name\":\"Evening\"}]", hub_.Get("/zevra/group_list").body);

    // Posting to an existing number replaces its members.
    EXPECT_EQ("{\"group\":2}", hub_.Post("/zevra/group?group=2", "{\"members\":[{\"device\":\"1A.2B.3C\"}]}").body);
    EXPECT_EQ(1u, hub_.Get("/zevra/group?group=2").Object()->get_array("members").size());

    // A post to an existing group with no body deletes it. Afterwards the list is empty and a read
    // reports the key as not found.
    EXPECT_EQ("{\"group\":2}", hub_.Post("/zevra/group?group=2").body);
    EXPECT_EQ("[]", hub_.Get("/zevra/group_list").body);
    EXPECT_EQ("Key '2' not found.", Error(hub_.Get("/zevra/group?group=2")));
}

TEST_F(ZevraRestTest, GroupPostWithUnusableContentChangesNothing)
{
    struct Case {
        const char* target;
        const char* body;
        const char* error;
    } cases[] = {
        {"/zevra/group", "{\"members\":[", "Invalid JSON data."},
        {"/zevra/group", "[1,2]", "Invalid JSON content for group."},
        {"/zevra/group", "", "Argument value 'content' cannot be null."},
        {"/zevra/group?group=-1", "", "Argument value 'content' cannot be null."},
        {"/zevra/group?group=x", "{}", "Value 'x' is not a valid JavaScript number."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, Error(hub_.Post(c.target, c.body))) << c.target << " " << c.body;
    // None of the refused posts made a group.
    EXPECT_EQ("[]", hub_.Get("/zevra/group_list").body);
    // None of them sent anything on the line.
    EXPECT_TRUE(hub_.Layer().calls.empty());
}

TEST_F(ZevraRestTest, GroupCommandRunsTheModemCommandForTheGroup)
{
    // The group command goes to the modem, carrying the group number as LinkGroup.
    const Reply reply = hub_.Get("/zevra/group_command?group=5&command=GroupOn");
    EXPECT_EQ("", Error(reply));
    ASSERT_NE(nullptr, hub_.Layer().LastSent(Trx, "GroupOn"));
    EXPECT_EQ(5, hub_.Layer().LastSent(Trx, "GroupOn")->input.Value("LinkGroup"));

    hub_.Layer().Fail(Trx, "GroupOff");
    // The failure message names the modem's address.
    EXPECT_EQ("Device 11.22.33 command 'GroupOff' failed.", Error(hub_.Get("/zevra/group_command?group=5&command=GroupOff")));
    // A command name the modem does not have is an error.
    EXPECT_NE("", Error(hub_.Get("/zevra/group_command?group=5&command=Dance")));
}

// ---- zevra/listen ------------------------------------------------------------------

TEST_F(ZevraRestTest, ListenChannelsReceiveDeviceMessagesThroughTheService)
{
    // The message list is comma separated and matched without regard to case. The first filtered
    // channel of a fresh hub is number 2.
    EXPECT_EQ("{\"active\":true,\"channel\":2}", hub_.Post("/zevra/listen?device=1A.2B.3C&message=onbroadcast,%20OffBroadcast").body);
    // A persistent channel takes number 0, and capacity 16 is the upper end of its range.
    EXPECT_EQ("{\"active\":true,\"channel\":0}", hub_.Post("/zevra/listen?persistent=true&capacity=16").body);

    // Only this message matches channel 2's filter, since it is the lamp's OnBroadcast.
    hub_.Message(Lamp, "OnBroadcast", Properties({{"FromAddress", Lamp}, {"LinkGroup", 1}}));
    hub_.Message(Switch, "OnBroadcast", Properties({{"FromAddress", Switch}}));
    // A StatusRequest-tagged message that channel 2's filter leaves out, but the unfiltered
    // channel 0 keeps.
    hub_.Message(Lamp, "StandardMessage", Properties({{"Cmd1", 0x19}}), "StatusRequest");

    // FromAddress is shown in dotted form, and the channel adds the device and message members.
    EXPECT_EQ("{\"active\":true,\"channel\":2,\"messages\":[{\"FromAddress\":\"1A.2B.3C\",\"LinkGroup\":1,"
              "\"device\":\"1A.2B.3C\",\"message\":\"OnBroadcast\"}]}",
              hub_.Get("/zevra/listen?channel=2").body);
    // The unfiltered channel keeps all three messages.
    EXPECT_EQ(3u, hub_.Get("/zevra/listen?channel=0").Object()->get_array("messages").size());
    // A channel that was never opened reads as inactive with no messages, not as an error.
    EXPECT_EQ("{\"active\":false,\"channel\":7,\"messages\":[]}", hub_.Get("/zevra/listen?channel=7").body);
}

TEST_F(ZevraRestTest, ListenRequestErrorsAreErrorEntries)
{
    struct Case {
        bool post;
        const char* target;
        const char* error;
    } cases[] = {
        {false, "/zevra/listen", "The following required parameters were not specified: 'channel'"},
        {false, "/zevra/listen?channel=two", "Value 'two' is not a valid JavaScript number."},
        {true, "/zevra/listen?device=0A.0B.0C", "Key '0A.0B.0C' not found."},
        {true, "/zevra/listen?capacity=lots", "Value 'lots' is not a valid JavaScript number."},
    };
    // No case here opens a channel, so the count below starts from zero.
    for (const auto& c : cases)
        EXPECT_EQ(c.error, Error(c.post ? hub_.Post(c.target) : hub_.Get(c.target))) << c.target;

    // Fills every channel slot with unfiltered channels.
    for (int i = 0; i < ListenerChannels::CONSTANT_MaxChannels; ++i) hub_.Post("/zevra/listen");
    // One more channel than the maximum is refused.
    EXPECT_EQ("Too many listener channels are open.", Error(hub_.Post("/zevra/listen")));
}

// ---- zevra/direct --------------------------------------------------------------------

TEST_F(ZevraRestTest, DirectSendingNeedsAnAdministrator)
{
    // Without a command, GET answers a JSON empty string.
    EXPECT_EQ("\"\"", hub_.Get("/zevra/direct").body);
    // Sending needs credentials; without any, access is denied.
    EXPECT_EQ("Access denied.", Error(hub_.Post("/zevra/direct?command=0262")));
    // A wrong password is refused the same way as no credentials.
    EXPECT_EQ("Access denied.", Error(hub_.Post("/zevra/direct?command=0262", "", Credentials{"admin", "wrong"})));
    // An administrator gets through to the network, which here has no modem to send to.
    EXPECT_EQ("The network has no modem link.", Error(hub_.Post("/zevra/direct?command=0262", "", Admin())));
    // Clearing as an administrator succeeds, even without a modem link.
    EXPECT_EQ("", Error(hub_.Post("/zevra/direct?clear=true", "", Admin())));
}

// ---- input bounds --------------------------------------------------------------------

namespace {
// One refused request: the method, the target, an optional body and the exact error.
struct Refusal {
    bool post;
    const char* target;
    const char* body;
    const char* error;
};
}

// A value that does not fit where it goes would reach the device cut to a different
// byte (OnLevel=300 switched a dimmer to 44): it is refused and nothing is sent.
TEST_F(ZevraRestTest, ValuesOutsideTheirRangeAreRefusedAndNothingChanges)
{
    // Every value is one past a range end, or the same value written another way. 0x100 and the
    // dotted 00.01.00 both read as 256, and 0x1FF reads as 511.
    const Refusal cases[] = {
        {false, "/zevra/command?device=1A.2B.3C&key=On&OnLevel=300", "",
         "Value 300 of argument 'OnLevel' for device command 'On' is outside 0 to 255."},
        {true, "/zevra/command?device=1A.2B.3C&key=On&OnLevel=-1", "",
         "Value -1 of argument 'OnLevel' for device command 'On' is outside 0 to 255."},
        {false, "/zevra/command?device=1A.2B.3C&key=On&OnLevel=0x100", "",
         "Value 256 of argument 'OnLevel' for device command 'On' is outside 0 to 255."},
        {false, "/zevra/command?device=1A.2B.3C&key=On&OnLevel=00.01.00", "",
         "Value 256 of argument 'OnLevel' for device command 'On' is outside 0 to 255."},
        {false, "/zevra/command?device=trx&key=GroupOn&LinkGroup=256", "",
         "Value 256 of argument 'LinkGroup' for device command 'GroupOn' is outside 0 to 255."},
        {false, "/zevra/group_command?group=300&command=GroupOn", "", "Value 300 of parameter 'group' is outside 0 to 255."},
        {true, "/zevra/link?controller=1A.2B.3C&responder=2A.10.01&group=256", "",
         "Value 256 of parameter 'group' is outside 0 to 255."},
        {true, "/zevra/link?controller=1A.2B.3C&responder=2A.10.01&cdata3=-1", "",
         "Value -1 of parameter 'cdata3' is outside 0 to 255."},
        {true, "/zevra/unlink?controller=1A.2B.3C&responder=2A.10.01&group=0x1FF", "",
         "Value 511 of parameter 'group' is outside 0 to 255."},
        {true, "/zevra/add?device=0A.0B.0C&devCat=0x101", "", "Value 257 of parameter 'devCat' is outside 0 to 255."},
        {true, "/zevra/add?device=0A.0B.0C&devCat=1&firmwareVersion=-2", "",
         "Value -2 of parameter 'firmwareVersion' is outside 0 to 255."},
        {true, "/zevra/listen?capacity=0", "", "Value 0 of parameter 'capacity' is outside 1 to 16."},
        {true, "/zevra/listen?capacity=17", "", "Value 17 of parameter 'capacity' is outside 1 to 16."},
        {true, "/zevra/group", R"({"members":[{"device":"1A.2B.3C","data1":300}]})",
         "Argument 'data1' was out of the range of valid values. Value 300 is not a byte (0 to 255)."},
        {true, "/zevra/group", R"({"members":[{"device":"1A.2B.3C"},{"device":"2A.10.01","cdata3":1.5}]})",
         "Argument 'cdata3' was out of the range of valid values. Value 1.5 is not a byte (0 to 255)."},
    };
    // Taken before the loop; the add cases must leave the count unchanged.
    const int devices = hub_.Network().Devices().Count();
    for (const auto& c : cases) {
        const Reply reply = c.post ? hub_.Post(c.target, c.body) : hub_.Get(c.target);
        EXPECT_EQ(c.error, Error(reply)) << c.target;
        // Calls are never cleared, so this holds across every case: no refused value reached the
        // line.
        EXPECT_TRUE(hub_.Layer().calls.empty()) << c.target;
    }
    EXPECT_EQ(devices, hub_.Network().Devices().Count()) << "no add went through";
    // Pending stays false on both the lamp and the modem, so no refused link or group left a
    // change to write.
    EXPECT_FALSE(hub_.Network().Device(Lamp).Links().Pending()) << "no link record changed";
    EXPECT_FALSE(hub_.Network().TrxDevice().Links().Pending()) << "no group was made";
    // The listen refusals opened no channel.
    EXPECT_EQ(0u, hub_.Service().Listener().Count()) << "no channel was opened";
}

TEST_F(ZevraRestTest, ValuesAtTheEndsOfTheirRangeAreSent)
{
    struct Case {
        const char* target;
        const char* command;
        const char* input;
        int sent;
    } cases[] = {
        {"/zevra/command?device=1A.2B.3C&key=On&OnLevel=0", "On", "OnLevel", 0},
        {"/zevra/command?device=1A.2B.3C&key=On&OnLevel=0xFF", "On", "OnLevel", 255},
        {"/zevra/command?device=trx&key=GroupOn&LinkGroup=255", "GroupOn", "LinkGroup", 255},
        {"/zevra/group_command?group=0&command=GroupOff", "GroupOff", "LinkGroup", 0},
    };
    for (const auto& c : cases) {
        hub_.Layer().calls.clear();
        EXPECT_EQ("", Error(hub_.Get(c.target))) << c.target;
        ASSERT_EQ(1u, hub_.Layer().calls.size()) << c.target;
        EXPECT_EQ(c.command, hub_.Layer().calls[0].command) << c.target;
        EXPECT_EQ(c.sent, hub_.Layer().calls[0].input.Value(c.input)) << c.target;
    }
    // Group, data1 and cdata3 all at their range ends are accepted together.
    EXPECT_EQ("", Error(hub_.Post("/zevra/link?controller=1A.2B.3C&responder=2A.10.01&group=255&data1=255&cdata3=0")));
    EXPECT_EQ(255, hub_.Network().Device(Switch).ResponderLink(hub_.Network().Device(Lamp), 255).Data1());
    // Both ends of the capacity range open a channel.
    for (const char* capacity : {"1", "16"})
        EXPECT_EQ("", Error(hub_.Post(std::string("/zevra/listen?capacity=") + capacity))) << capacity;
}

// ---- stored texts ----------------------------------------------------------------------

// Names and locations go into the settings file and every list reply: bounded, and
// without control characters or broken UTF-8, which XML readers refuse.
TEST_F(ZevraRestTest, StoredTextsAreBoundedAndPlainAndARefusalChangesNothing)
{
    // Each string is one byte past its limit.
    const std::string longName(257, 'n');
    const std::string longLocation(1025, 'l');
    const Refusal cases[] = {
        {true, "/zevra/property?device=1A.2B.3C,2A.10.01&Name=", "", "The name is 257 bytes long; at most 256 are kept."},
        {true, "/zevra/property?device=1A.2B.3C&Location=", "", "The location is 1025 bytes long; at most 1024 are kept."},
        {true, "/zevra/property?device=1A.2B.3C&Location=Hall%01", "", "The location holds the control character 0x01 at byte 4."},
        {true, "/zevra/property?device=1A.2B.3C&name=Two%0Alines", "", "The name holds the control character 0x0A at byte 3."},
        {true, "/zevra/property?device=1A.2B.3C&Name=Lamp%7F", "", "The name holds the control character 0x7F at byte 4."},
        {true, "/zevra/property?device=1A.2B.3C&Name=Caf%E9", "", "The name is not valid UTF-8 at byte 3."},
        {true, "/zevra/property?device=1A.2B.3C&Name=Desk&Location=%C3", "", "The location is not valid UTF-8 at byte 0."},
        {true, "/zevra/group", R"({"name":"Eve\u0001ning","members":[{"device":"1A.2B.3C"}]})",
         "The group name holds the control character 0x01 at byte 3."},
        {true, "/zevra/group", R"({"name":7,"members":[{"device":"1A.2B.3C"}]})", "Invalid JSON content for group."},
    };
    for (const auto& c : cases) {
        std::string target = c.target;
        // A target ending with "Name=" gets the 257-byte name; any other target ending with '='
        // gets the 1025-byte location.
        if (target.back() == '=') target += target.find("Name=") != std::string::npos ? longName : longLocation;
        EXPECT_EQ(c.error, Error(hub_.Post(target, c.body))) << c.target;
    }
    const std::string group = "{\"name\":\"" + longName + "\",\"members\":[{\"device\":\"1A.2B.3C\"}]}";
    // The group name has the same 256-byte limit as a device name.
    EXPECT_EQ("The group name is 257 bytes long; at most 256 are kept.", Error(hub_.Post("/zevra/group", group)));

    // Each refusal left the names, the locations and the group list untouched, and nothing was
    // sent.
    EXPECT_EQ("Lamp", hub_.Network().Device(Lamp).Name());
    EXPECT_EQ("Kitchen", hub_.Network().Device(Lamp).Location());
    EXPECT_EQ("Fan", hub_.Network().Device(Switch).Name());
    EXPECT_EQ("[]", hub_.Get("/zevra/group_list").body);
    EXPECT_TRUE(hub_.Layer().calls.empty());
}

TEST_F(ZevraRestTest, StoredTextsUpToTheirLimitAreKept)
{
    const std::string name(256, 'n');
    const std::string location(1024, 'l');
    // Exactly at both limits, name and location are accepted together and stored whole.
    EXPECT_EQ("", Error(hub_.Post("/zevra/property?device=1A.2B.3C&Name=" + name + "&Location=" + location)));
    EXPECT_EQ(name, hub_.Network().Device(Lamp).Name());
    EXPECT_EQ(location, hub_.Network().Device(Lamp).Location());
    // Multi-byte UTF-8 sequences, percent-decoded, are valid and are kept byte for byte.
    EXPECT_EQ("", Error(hub_.Post("/zevra/property?device=2A.10.01&Name=Caf%C3%A9%20%E2%82%AC%20%F0%9F%92%A1")));
    EXPECT_EQ("Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xA1", hub_.Network().Device(Switch).Name());
    // A group name at the 256-byte limit is accepted and read back whole.
    EXPECT_EQ("{\"group\":2}", hub_.Post("/zevra/group", "{\"name\":\"" + name + "\",\"members\":[{\"device\":\"1A.2B.3C\"}]}").body);
    EXPECT_EQ(name, hub_.Get("/zevra/group?group=2").Object()->get_string("name"));
}

// ---- hostile names and values ------------------------------------------------------------

namespace {
// Characters that may belong to a bare value, a number or a JSON literal. The unsigned cast keeps
// bytes at or above 0x80 valid for isalnum.
bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '+'; }

// The default reply writes the values the REST service defines bare: 0x1F and runs of
// digits and '-' (2015-06-01). This reads such a reply as JSON by quoting those two
// forms outside strings; anything else that is no JSON still fails.
json_node_ptr ParseAllowingBareValues(const std::string& text)
{
    // A hex value with up to eight digits, or a run of digits and dashes.
    static const std::regex bare("0[xX][0-9A-Fa-f]{1,8}|[0-9-]+");
    // The JSON number grammar. Words that already parse as numbers are left bare.
    static const std::regex number("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?");
    std::string out;
    // Tracks whether the scan is inside a JSON string, where no word is ever quoted.
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            out += c;
            // The byte after a backslash is copied with it, so an escaped quote does not end the
            // string.
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') inString = false;
            ++i;
        } else if (c == '"') {
            inString = true;
            out += c;
            ++i;
        } else if (IsWordCharacter(c)) {
            // Collects the whole run of word characters, so a value such as 0x1F is judged as one
            // word.
            std::size_t end = i;
            while (end < text.size() && IsWordCharacter(text[end])) ++end;
            const std::string word = text.substr(i, end - i);
            // For example, 0x1F and 2015-06-01 are quoted, while 255 and true stay bare: 255 is a
            // number and true does not match the bare pattern.
            const bool quote = !std::regex_match(word, number) && std::regex_match(word, bare);
            out += quote ? "\"" + word + "\"" : word;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return json_load(out);
}
}

// Every name and text that a client or a stored device brings is written as a JSON
// string: no reply breaks and none gains members it did not have.
TEST_F(ZevraRestTest, HostileNamesAndValuesLeaveEveryReplyParseable)
{
    // Added directly, so the REST checks on names do not apply. The stored texts carry a
    // backslash, a control byte, quotes and braces into every reply. The length argument keeps all
    // 16 bytes of the literal.
    hub_.AddDevice(0x4A0001, SwitchIdentity(), "Plug\\", std::string("Hall\x01\"}, {\"x\": \"", 16));
    // Also stored directly: a tab, a newline, a byte that is not valid UTF-8, and a location made
    // of backslashes and a quote.
    hub_.AddDevice(0x4A0002, SwitchIdentity(), "tab\there\nline \xFF", "\\\\\"");

    struct Case {
        bool post;
        const char* target;
        const char* member;  // a member the reply must hold, empty for none
    } cases[] = {
        {true, "/zevra/sync?device=zz&x%22%3A%22injected%22%2C%22y=1", "x\":\"injected\",\"y"},
        {false, "/zevra/describe?device=zz%5C", "error"},
        {false, "/zevra/describe?device=%22%7D%5D", "error"},
        {false, "/zevra/command?device=1A.2B.3C&key=On&OnLevel=%5C%22", "error"},
        {false, "/zevra/command?device=1A.2B.3C&key=On%5C&%22=%0D%0A", "\""},
        {false, "/zevra/command?%5C=%01%1F", "\\"},
        {true, "/zevra/property?device=1A.2B.3C&Col%22our=%5C", "error"},
        {true, "/zevra/group?group=%22", "error"},
        {true, "/zevra/sync?device=1A.2B.3C&%5Cn%5C=%FF%FE", "warning"},
        {false, "/zevra/list", ""},
        {false, "/zevra/describe", ""},
        {false, "/zevra/describe?device=4A.00.01", "name"},
        {false, "/zevra/property?key=Name", ""},
        {false, "/zevra/property?key=Location", ""},
        {true, "/zevra/identify?device=4A.00.01", "device"},
    };
    for (const auto& c : cases) {
        const Reply reply = c.post ? hub_.Post(c.target) : hub_.Get(c.target);
        ASSERT_TRUE(reply.handled) << c.target;
        json_node_ptr document;
        // Every reply must parse once its bare values are quoted. On failure the body is printed
        // with the target.
        ASSERT_NO_THROW(document = ParseAllowingBareValues(reply.body)) << c.target << "\n" << reply.body;
        if (document->is_object()) {
            // No object reply may gain the members the injected texts try to add.
            EXPECT_FALSE(document->as_object().is_defined("injected")) << c.target;
            EXPECT_FALSE(document->as_object().is_defined("x")) << c.target;
        }
        // An empty member means the case only checks that the reply parses.
        if (*c.member) {
            ASSERT_TRUE(document->is_object()) << c.target;
            EXPECT_TRUE(document->as_object().is_defined(c.member)) << c.target << "\n" << reply.body;
        }
    }

    // The texts arrive as they were stored.
    const json_node_ptr list = json_load(hub_.Get("/zevra/list").body);
    // Collected as a set; only the presence of the one name is asked.
    std::set<std::string> names;
    for (const auto& device : list->as_array()) names.insert(device->as_object().get_string("name"));
    // The trailing backslash survives escaping and comes back as one name.
    EXPECT_EQ(1u, names.count("Plug\\"));
    // The location returns byte for byte, control byte and quotes included.
    EXPECT_EQ(std::string("Hall\x01\"}, {\"x\": \"", 16),
              hub_.Get("/zevra/describe?device=4A.00.01").Object()->get_string("location"));
}

// ---- service life --------------------------------------------------------------------

TEST_F(ZevraRestTest, SettingsRoundTripUnderTheZevraElement)
{
    // A group is made first, so the saved settings hold more than the devices.
    hub_.Post("/zevra/group", "{\"name\":\"Evening\",\"members\":[{\"device\":\"1A.2B.3C\"}]}");
    const std::string path = "settings.xml";
    {
        // The service writes its own part inside a Settings root the test provides.
        Xml::XmlWriter writer(path);
        writer.WriteStartDocument();
        writer.WriteStartElement("Settings");
        hub_.Service().Save(writer);
        writer.WriteEndElement();
        writer.WriteEndDocument();
        writer.Close();
    }
    Xml::XmlDocument document;
    document.Load(path);
    // Devices are saved under a Zevra element inside Settings.
    EXPECT_FALSE(document.SelectSingleNode("/Settings/Zevra/Devices").Empty());

    HubOptions options;
    options.connect = false;
    // The restored hub is built without connecting; the settings are loaded first and the hub
    // connected after.
    ZevraHub restored(options);
    restored.Service().Load(document);
    restored.Connect();
    EXPECT_EQ("Lamp", restored.Network().Device(Lamp).Name());
    // The group comes back under its saved number.
    EXPECT_EQ("Evening", restored.Get("/zevra/group?group=2").Object()->get_string("name"));
}

TEST_F(ZevraRestTest, OlderSettingsWithDevicesAtTheTopAreRead)
{
    const std::string path = "old.xml";
    // Devices sit directly under Settings, with no Zevra element around them.
    TestEnvironment::WriteText(path, "<Settings><Devices><Device Address=\"0A.0B.0C\" Name=\"Old\" /></Devices></Settings>");
    Xml::XmlDocument document;
    document.Load(path);
    HubOptions options;
    options.connect = false;
    ZevraHub restored(options);
    restored.Service().Load(document);
    // The device from that layout is loaded with its name.
    EXPECT_EQ("Old", restored.Network().Device(0x0A0B0C).Name());
}

TEST_F(ZevraRestTest, AfterCloseNoCommandsAndNoEventsReachTheService)
{
    // A persistent channel is opened so that Close has one to drop.
    hub_.Post("/zevra/listen?persistent=true");
    hub_.Service().Close();
    // After Close the REST service no longer handles the service's commands.
    EXPECT_FALSE(hub_.Get("/zevra/list").handled);
    // A device message after Close must not open or fill a channel.
    hub_.Message(Lamp, "OnBroadcast", ZevraPropertyList());
    // The channel opened before Close is gone.
    EXPECT_EQ(0u, hub_.Service().Listener().Count());
}
