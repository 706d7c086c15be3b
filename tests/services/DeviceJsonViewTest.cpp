// The JSON descriptions of devices, the device list text and the JSON reshaping helpers.
#include <gtest/gtest.h>

#include <sstream>

#include "common/json/json.h"
#include "dwserver/network/ZevraNetwork.h"
#include "dwserver/services/CommandListTexts.h"
#include "dwserver/services/DeviceJsonView.h"
#include "dwserver/services/DeviceListText.h"
#include "dwserver/services/JsonDocumentShaping.h"
#include "tests/services/ZevraHub.h"
#include "tests/support/ScriptedCommandLayer.h"
#include "tests/support/TestEnvironment.h"

using namespace servicetest;
using Zevra::ZevraDevice;
using Zevra::ZevraDeviceIdentity;

namespace {
// Category 0x00, subcategory 0x10 and firmware 0x41 appear in the documents as devCat 0, subCat 16
// and firmwareVersion 65.
const ZevraDeviceIdentity RemoteIdentity(0x00, 0x10, 0x41);

// Renders WriteDeviceList into a string; level is the tab indent and link the modem's link state,
// empty for none.
std::string ListText(const Zevra::IZevraDeviceList& list, int level = 0, const std::string& link = std::string())
{
    std::ostringstream text;
    JsonHelper::WriteDeviceList(text, list, level, link);
    return text.str();
}
}

TEST(DeviceJsonViewTest, IdentifiedDeviceIsDescribedWithPropertiesCommandsAndLinks)
{
    ZevraHub hub;
    ZevraDevice& remote = hub.AddDevice(0x1A2B3C, RemoteIdentity, "Remote \"A\"", "Hall");
    remote.Properties().Value("Checksum", 5);
    // Both names become "Checksum" in the document, and the later value, 1, is the one shown.
    remote.Properties().Value("Device.Checksum", 1);  // the later of two equal names wins
    remote.Links().SetResponderLink(0x112233, 1, 255, 28, 1);

    // Keys are in sorted order, and commands are sorted by name, each with the parameters it
    // takes. Properties include those the remote's identity brings, and the responder link is
    // reported as pending.
    EXPECT_EQ("{\"commands\":[{\"name\":\"Beep\"},{\"name\":\"ClearLink\",\"parameters\":[\"LinkIndex\"]},"
              "{\"name\":\"GetLinkDelta\"},{\"name\":\"GetOperatingFlags\"},{\"name\":\"IDRequest\"},"
              "{\"name\":\"LinkTrx\",\"parameters\":[\"LinkGroup\"]},{\"name\":\"ReadLinks\",\"parameters\":[\"LinkIndex\"]},"
              "{\"name\":\"WriteLink\",\"parameters\":[\"LinkIndex\",\"LinkGroup\",\"LinkAddress\",\"LinkType\","
              "\"LinkData1\",\"LinkData2\",\"LinkData3\"]}],"
              "\"devCat\":0,\"device\":\"1A.2B.3C\",\"deviceType\":\"MiniRemote4\",\"firmwareVersion\":65,"
              "\"links\":{\"delta\":0,\"pending\":true,\"records\":[{\"data1\":255,\"data2\":28,\"data3\":1,"
              "\"device\":\"11.22.33\",\"group\":1,\"pending\":true,\"type\":\"Responder\"}]},"
              "\"location\":\"Hall\",\"name\":\"Remote \\\"A\\\"\","
              "\"properties\":{\"BatteryPowered\":1,\"Checksum\":1,\"LinkMemoryBaseAddress\":4095,\"LinkMemorySize\":100},"
              "\"removing\":false,\"sku\":\"ZV-R040\",\"subCat\":16}",
              json_save(JsonHelper::GetDevice(remote), false));
}

TEST(DeviceJsonViewTest, UnidentifiedDeviceHasOnlyAddressNameAndLocation)
{
    ZevraHub hub;
    // A device added by address alone, with no category, is described by only these three keys;
    // its backslash is escaped.
    hub.Network().DeviceList().AddDevice(0x0A0B0C);
    ZevraDevice& device = hub.Network().DeviceList().Device(0x0A0B0C);
    device.Name("New\\one");
    EXPECT_EQ("{\"device\":\"0A.0B.0C\",\"location\":\"\",\"name\":\"New\\\\one\"}",
              json_save(JsonHelper::GetDevice(device), false));
}

TEST(DeviceJsonViewTest, DeviceArrayKeepsTheGivenOrder)
{
    ZevraHub hub;
    const ZevraDevice& b = hub.AddDevice(0x0B0000, RemoteIdentity);
    hub.Network().DeviceList().AddDevice(0x0A0000);
    const Zevra::IZevraDevice& a = hub.Network().Device(0x0A0000);
    // The array follows the order of the pointers given, not the order of addresses; an empty list
    // gives "[]".
    const json_node_ptr array = JsonHelper::GetDevices({&b, &a});
    ASSERT_EQ(2u, array->as_array().size());
    EXPECT_EQ("0B.00.00", array->as_array().get_object(0).get_string("device"));
    EXPECT_EQ("0A.00.00", array->as_array().get_object(1).get_string("device"));
    EXPECT_EQ("[]", json_save(JsonHelper::GetDevices({}), false));
}

// zevra/describe writes its compact reply as text directly; it must be the very
// bytes the documents above give, for every kind of device.
TEST(DeviceJsonViewTest, CompactTextIsTheDocumentsCompactJson)
{
    ZevraHub hub;
    ZevraDevice& remote = hub.AddDevice(0x1A2B3C, RemoteIdentity, "Remote \"A\"", "Hall\\");
    remote.Properties().Value("Checksum", 5);
    remote.Properties().Value("Device.Checksum", 1);
    // Here "Device.Zeta" is set last, yet the plain "Zeta" value is the one that must appear in
    // both outputs.
    remote.Properties().Value("Zeta", -7);
    remote.Properties().Value("Device.Zeta", 4);  // "Zeta" comes later by name and wins
    remote.Properties().Value("device.lower", 2);   // the prefix is taken as written only
    // The int extremes check that numbers print the same in both writers.
    remote.Properties().Value("Max", 2147483647);
    remote.Properties().Value("Device.Min", -2147483647 - 1);
    remote.Links().SetResponderLink(0x112233, 1, 255, 28, 1);
    remote.Links().SetControllerLink(0x0A0B0C, 3, 1, 0, 0);
    remote.Links().At(99).Pending(true);  // the last record of the table
    // UTF-8 bytes, a control character, a tab and the removing flag must all be written the same
    // way in both texts.
    ZevraDevice& dimmer = hub.AddDevice(0x100000, DimmerIdentity(), "caf\xc3\xa9 \x01", "tab\there");
    dimmer.Removing(true);
    hub.AddDevice(0x100001, DimmerIdentity(), "second of its type", "");
    hub.AddDevice(0x200000, SwitchIdentity(), "", "");
    hub.Network().DeviceList().AddDevice(0x0A0B0C);
    hub.Network().DeviceList().Device(0x0A0B0C).Name("New\\one");

    std::vector<const Zevra::IZevraDevice*> all;
    hub.Network().Devices().ForEach([&](const Zevra::IZevraDevice& device) {
        all.push_back(&device);
        SCOPED_TRACE(device.Name());
        EXPECT_EQ(json_save(JsonHelper::GetDevice(device), false), JsonHelper::GetDeviceText(device));
    });
    // Five devices were added; the sixth is the modem.
    ASSERT_EQ(6u, all.size());  // the modem too
    EXPECT_EQ(json_save(JsonHelper::GetDevices(all), false), JsonHelper::GetDevicesText(all));
    // A subset given out of order, to check that the array text follows the order passed.
    const std::vector<const Zevra::IZevraDevice*> some{all[3], all[0]};
    EXPECT_EQ(json_save(JsonHelper::GetDevices(some), false), JsonHelper::GetDevicesText(some));
    EXPECT_EQ("[]", JsonHelper::GetDevicesText({}));
}

TEST(DeviceListTextTest, IndentIsBetweenNoneAndThirtyTwoTabs)
{
    // Levels are clamped to the range 0 to 32, so -3 gives no tabs and 100 gives 32.
    struct Case {
        int level;
        size_t tabs;
    } cases[] = {{-3, 0}, {0, 0}, {1, 1}, {31, 31}, {32, 32}, {100, 32}};
    for (const auto& c : cases) EXPECT_EQ(std::string(c.tabs, '\t'), JsonHelper::Indent(c.level)) << c.level;
}

TEST(DeviceListTextTest, EmptyListAndModemAlone)
{
    // A network with no modem connected has no devices at all, so the list is only its brackets.
    Zevra::ZevraNetwork unconnected(std::make_unique<Zevra::ScriptedCommandLayer>());
    EXPECT_EQ("[\n]\n", ListText(unconnected.Devices()));

    ZevraHub hub;
    // At level 1 the brackets are indented by one tab and each device line by two.
    EXPECT_EQ("\t[\n\t\t{ \"location\": \"\", \"name\": \"(TRX)\", \"device\": \"11.22.33\", \"deviceType\": \"Trx\" }\n\t]\n",
              ListText(hub.Network().Devices(), 1));
}

TEST(DeviceListTextTest, LinesAreSortedEscapedAsJsonAndSkipDevicesBeingRemoved)
{
    // Lines sort by location, then by name, then by address. So the modem, whose location is
    // empty, comes first, and the two Kitchen lamps come out 10 before 30, though 30 was added
    // first.
    ZevraHub hub;
    hub.AddDevice(0x300000, DimmerIdentity(), "Lamp", "Kitchen");
    hub.AddDevice(0x100000, DimmerIdentity(), "Lamp", "Kitchen");
    hub.AddDevice(0x200000, SwitchIdentity(), "Fan \"big\"", "Attic");
    hub.AddDevice(0x400000, SwitchIdentity(), "Back\\slash", "Kitchen");
    hub.AddDevice(0x500000, SwitchIdentity(), "Gone", "Attic").Removing(true);

    // Each line keeps the key order location, name, device, deviceType; the device being removed
    // has no line.
    EXPECT_EQ("[\n"
              "\t{ \"location\": \"\", \"name\": \"(TRX)\", \"device\": \"11.22.33\", \"deviceType\": \"Trx\" },\n"
              "\t{ \"location\": \"Attic\", \"name\": \"Fan \\\"big\\\"\", \"device\": \"20.00.00\", \"deviceType\": \"OnOffSwitch\" },\n"
              "\t{ \"location\": \"Kitchen\", \"name\": \"Back\\\\slash\", \"device\": \"40.00.00\", \"deviceType\": \"OnOffSwitch\" },\n"
              "\t{ \"location\": \"Kitchen\", \"name\": \"Lamp\", \"device\": \"10.00.00\", \"deviceType\": \"Dimmer\" },\n"
              "\t{ \"location\": \"Kitchen\", \"name\": \"Lamp\", \"device\": \"30.00.00\", \"deviceType\": \"Dimmer\" }\n"
              "]\n",
              ListText(hub.Network().Devices()));
}

// The link state goes on the modem's line only, wherever that line sorts.
TEST(DeviceListTextTest, LinkStateIsOnTheModemLineAlone)
{
    struct Case {
        std::string link;
        std::string modemTail;
    } cases[] = {{"", ""}, {"up", ", \"link\": \"up\""}, {"down", ", \"link\": \"down\""}};
    for (const auto& c : cases) {
        ZevraHub hub;
        hub.AddDevice(0x100000, DimmerIdentity(), "Lamp", "");
        hub.AddDevice(0x200000, SwitchIdentity(), "Fan", "Attic");
        EXPECT_EQ("\t[\n"
                  "\t\t{ \"location\": \"\", \"name\": \"(TRX)\", \"device\": \"11.22.33\", \"deviceType\": \"Trx\"" +
                      c.modemTail + " },\n"
                  "\t\t{ \"location\": \"\", \"name\": \"Lamp\", \"device\": \"10.00.00\", \"deviceType\": \"Dimmer\" },\n"
                  "\t\t{ \"location\": \"Attic\", \"name\": \"Fan\", \"device\": \"20.00.00\", \"deviceType\": \"OnOffSwitch\" }\n"
                  "\t]\n",
                  ListText(hub.Network().Devices(), 1, c.link))
            << c.link;
    }
}

// Names from older settings files were never checked: whatever they hold, the list
// stays one JSON document for every client.
TEST(DeviceListTextTest, AnyNameOrLocationLeavesTheListParseable)
{
    // Among the texts are a trailing backslash, control bytes, an embedded NUL (a 5-byte string),
    // DEL, UTF-8, and text that would close the object early if written unescaped.
    const std::string texts[] = {"Plug\\", "\\\"", "a\"b", "tab\there", "line\nbreak", std::string("nul\0x", 5), "\x01\x1f\x7f",
                                 "caf\xc3\xa9", "\"}, {\"injected\": 1, \"x\": \""};
    for (const std::string& text : texts) {
        ZevraHub hub;
        hub.AddDevice(0x100000, DimmerIdentity(), text, text);
        json_node_ptr list;
        ASSERT_NO_THROW(list = json_load(ListText(hub.Network().Devices()))) << text;
        // Two entries, the modem and the device, and exactly four keys on the device show that
        // nothing was injected.
        ASSERT_EQ(2u, list->as_array().size()) << text;
        const json_object_node& device = list->as_array().get_object(1);
        EXPECT_EQ(text, device.get_string("name")) << text;
        EXPECT_EQ(text, device.get_string("location")) << text;
        EXPECT_EQ(4u, device.size()) << text;
    }
    ZevraHub hub;
    // Bytes that are not valid UTF-8 must still leave a list that parses; the value itself is not
    // compared.
    hub.AddDevice(0x100000, DimmerIdentity(), "bad\xff\xfe", "");
    EXPECT_NO_THROW(json_load(ListText(hub.Network().Devices()))) << "bytes that are no UTF-8";
}

TEST(JsonDocumentShapingTest, CollectObjectsTakesObjectsAloneOrFromArrays)
{
    // The vector is emptied first, so the prior element disappears on null input.
    std::vector<json_object_ptr> objects{json_create_object()};
    collect_objects(nullptr, objects);
    EXPECT_TRUE(objects.empty());

    const json_node_ptr object = json_load("{\"a\":1}");
    collect_objects(object, objects);
    ASSERT_EQ(1u, objects.size());
    // An object on its own is added as the same node, not a copy.
    EXPECT_EQ(object.get(), objects[0].get());

    // From an array only direct object elements are taken; numbers, strings and the nested array
    // holding {} are skipped.
    collect_objects(json_load("[{\"a\":1},2,\"x\",[{}],{\"b\":2}]"), objects);
    ASSERT_EQ(2u, objects.size());
    EXPECT_TRUE(objects[0]->is_defined("a"));
    EXPECT_TRUE(objects[1]->is_defined("b"));

    // A string gives nothing, and the vector is left empty.
    collect_objects(json_create_string("x"), objects);
    EXPECT_TRUE(objects.empty());
}

TEST(JsonDocumentShapingTest, NormalizeArrayWrapsASingleValue)
{
    json_node_ptr document = json_load("{\"one\":{\"k\":1},\"many\":[1,2],\"text\":\"t\"}");
    json_object_node& object = document->as_object();
    // An object or string value is wrapped in a one-element array, and an array is left as it is;
    // a missing key throws json_invalid_cast_exception.
    normalize_array(object, "one");
    normalize_array(object, "many");
    normalize_array(object, "text");
    EXPECT_EQ("{\"many\":[1,2],\"one\":[{\"k\":1}],\"text\":[\"t\"]}", json_save(document, false));
    EXPECT_THROW(normalize_array(object, "missing"), json_invalid_cast_exception);
}

TEST(JsonDocumentShapingTest, PurgeAttributesKeepsListedNamesIgnoringCase)
{
    json_node_ptr document = json_load("{\"Id\":1,\"name\":\"n\",\"extra\":true,\"More\":null}");
    // Names are kept when they match the set in any letter case, keeping their own spelling; all
    // others are dropped, the null-valued one included.
    purge_attributes(document->as_object(), NameSet{"id", "NAME"});
    EXPECT_EQ("{\"Id\":1,\"name\":\"n\"}", json_save(document, false));
}

// A definition may name a command with a blank in it or give input names that need
// escaping; the compact text still equals the documents, which take every command by
// the names the device lists.
TEST(DeviceJsonViewTest, CompactTextOfOddCommandNamesIsTheDocumentsToo)
{
    TestEnvironment::FreshDirectory directory;
    const std::string path = directory.Path() + "/odd.xml";
    // Names and inputs hold a blank, a quote, a backslash, a tab and an accented letter. A Device.
    // command and a command for DevCat 02 with FirmwareVersion "40-" are also defined.
    TestEnvironment::WriteText(path, R"(<Config>
      <SendTemplate Name="S" MessageId="62" />
      <Behavior Name="Odd">
        <DeviceCommand Name="Odd Name"><Message Send="S" Ack="None" Name="A" /></DeviceCommand>
        <DeviceCommand Name="Odd" Input="Lev&quot;el  Back\slash&#9;caf&#233;"><Message Send="S" Ack="None" Name="B" /></DeviceCommand>
        <DeviceCommand Name="Name"><Message Send="S" Ack="None" Name="C" /></DeviceCommand>
      </Behavior>
      <Behavior Name="Plain">
        <DeviceCommand Name="Qu&quot;ote" Input="A B"><Message Send="S" Ack="None" Name="D" /></DeviceCommand>
        <DeviceCommand Name="Device.Hidden"><Message Send="S" Ack="None" Name="E" /></DeviceCommand>
      </Behavior>
      <DeviceCommand Name="Late" DevCat="02" FirmwareVersion="40-"><Message Send="S" Ack="None" Name="F" /></DeviceCommand>
      <DeviceType Name="OddType" DevCat="01" Behaviors="Odd" Links="0" />
      <DeviceType Name="PlainType" DevCat="02" Behaviors="Plain" Links="0" />
    </Config>)");
    Zevra::ZevraNetwork network(std::make_unique<Zevra::ScriptedCommandLayer>());
    network.LoadConfig(path);
    Zevra::ZevraDeviceList& list = network.DeviceList();
    list.AddDevice(0x010000);
    list.Device(0x010000).SetCategory(ZevraDeviceIdentity(0x01, 0x00, 0x00));
    list.AddDevice(0x020000);
    list.Device(0x020000).SetCategory(ZevraDeviceIdentity(0x02, 0x00, 0x00));
    // Of the same types, one with the same commands and one with a command more.
    list.AddDevice(0x010001);
    list.Device(0x010001).SetCategory(ZevraDeviceIdentity(0x01, 0x00, 0x00));
    list.AddDevice(0x020001);
    // Firmware 0x41 is the one version among these devices that gains the extra command, as the
    // ASSERT_NE below requires.
    list.Device(0x020001).SetCategory(ZevraDeviceIdentity(0x02, 0x00, 0x41));

    const ZevraDevice& odd = list.Device(0x010000);
    // Commands() joins names with blanks, so "Odd Name" cannot be told from two commands; the
    // document takes every word as its own command.
    ASSERT_EQ("Name Odd Odd Name", odd.Commands());
    const json_node_ptr oddDocument = JsonHelper::GetDevice(odd);
    EXPECT_EQ(4u, oddDocument->as_object().get_array("commands").size()) << "the blank name's words, one each";
    EXPECT_EQ(json_save(oddDocument, false), JsonHelper::GetDeviceText(odd));

    const ZevraDevice& plain = list.Device(0x020000);
    // Input "A B" becomes two parameters, the quote is escaped, and the Device.Hidden command does
    // not appear.
    const std::string prefix = "{\"commands\":[{\"name\":\"Qu\\\"ote\",\"parameters\":[\"A\",\"B\"]}],";
    EXPECT_EQ(prefix, JsonHelper::GetDeviceText(plain).substr(0, prefix.size())) << "Device. commands stay out";
    EXPECT_EQ(json_save(JsonHelper::GetDevice(plain), false), JsonHelper::GetDeviceText(plain));
    const ZevraDevice& oddAgain = list.Device(0x010001);
    const ZevraDevice& later = list.Device(0x020001);
    ASSERT_NE(plain.Commands(), later.Commands());
    // Repeating devices and mixing types makes the text for a command list built once be reused,
    // and the result must still match.
    const std::vector<const Zevra::IZevraDevice*> house{&odd, &plain, &oddAgain, &later, &plain, &odd};
    EXPECT_EQ(json_save(JsonHelper::GetDevices(house), false), JsonHelper::GetDevicesText(house));

    // Kept from one reply to the next, a list's text follows the device's commands.
    CommandListTexts kept;
    for (int reply = 0; reply < 2; ++reply)
        EXPECT_EQ(json_save(JsonHelper::GetDevices(house), false), JsonHelper::GetDevicesText(house, kept)) << reply;
    list.Device(0x020000).SetCategory(ZevraDeviceIdentity(0x02, 0x00, 0x41));
    ASSERT_EQ(later.Commands(), plain.Commands());
    EXPECT_EQ(json_save(JsonHelper::GetDevices(house), false), JsonHelper::GetDevicesText(house, kept));
    EXPECT_EQ(json_save(JsonHelper::GetDevice(plain), false), JsonHelper::GetDeviceText(plain, kept));
}
