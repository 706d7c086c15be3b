// Settings persistence of devices and links: the file layout against golden files,
// a save-load-save round trip, number notations, and elements that cannot be read.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "tests/network/NetworkFixture.h"
#include "tests/network/SettingsSupport.h"

using namespace Zevra;

namespace {
const auto Controller = ZevraDeviceLinkType::Controller;
const auto Responder = ZevraDeviceLinkType::Responder;
const auto Empty = ZevraDeviceLinkType::Empty;

// A network in memory holding one of every kind of device element.
class SettingsTest : public NetworkFixture {
protected:
    // Builds the network that devices.xml must describe byte for byte, so any change here breaks
    // SavedFileMatchesTheGoldenFile until the golden file is changed to match.
    void Populate()
    {
        // The modem element is saved as TrxDevice; SaveSettingsText throws without one, as
        // SaveWithoutModemDeviceFails shows.
        IZevraDevice& trx = Devices().AddTrxDevice(Modem);
        trx.SetCategory(ModemIdentity());
        IZevraDeviceLinkRecordset& trxLinks = trx.Links();
        trxLinks.SetNextLink(Controller, 0, 0x1A2B3C, 1, 1, 0, 0, false);
        trxLinks.SetNextLink(Responder, 0, 0x1A2B3C, 1, 0xFF, 0, 0, false);
        trxLinks.LinkDelta(0x05);

        Add(0x0A0001);  // bare: the address only

        // The name holds an ampersand and double quotes, characters the XML writer must escape and
        // the loader must restore for the round trip to stay byte-identical.
        ZevraDevice& porch = AddIdentified(0x1A2B3C, SwitchIdentity());
        porch.Name("Porch & \"Door\"");
        porch.Location("Outside");
        // Device.Custom and Device.Negative are read back in
        // SaveLoadSaveLeavesTheFileByteIdentical, the second checking that -1 survives.
        porch.Properties().DefineValue("Device.Checksum", 1, true);
        porch.Properties().Value("Device.Custom", 0x1234);
        porch.Properties().Value("Device.Negative", -1);
        porch.Properties().Value("NotADeviceFact", 7);
        IZevraDeviceLinkRecordset& links = porch.Links();
        // Five records: the empty one at index 2 loads back empty and not pending, the freed one
        // at index 4 empty and pending.
        links.SetNextLink(Responder, 0, Modem, 1, 0xFF, 0x1C, 0x01, false);
        links.SetNextLink(Controller, 0, Modem, 1, 0x01, 0x00, 0x00, false);
        links.SetNextLink(Empty, 0, 0, 0, 0, 0, 0, false);
        links.SetNextLink(Controller, 0, 0x2A1001, 2, 3, 0, 0, true);
        links.SetNextLink(Controller, 0x62, 0x2A1002, 3, 3, 0, 0, true);  // freed, not yet written
        links.LinkDelta(0x2C);

        // Equal names: the location decides, a device without one comes last.
        for (auto entry : {std::make_pair(0x2A1001, "Kitchen"), std::make_pair(0x2A1002, "Attic"), std::make_pair(0x2A1003, "")}) {
            ZevraDevice& lamp = Add(entry.first);
            lamp.Name("Lamp");
            lamp.Location(entry.second);
        }
        // Same location, no names: by address.
        Add(0x3B0002).Location("Hall");
        Add(0x3B0001).Location("Hall");

        // Only an erasure left to write: still saved, or the link would come back.
        ZevraDevice& erased = AddIdentified(0x4C0001, DimmerIdentity());
        // A pending record with flags 0x62 is the erasure that is kept in the file.
        erased.Links().SetNextLink(Controller, 0x62, 0x1A2B3C, 1, 3, 0, 0, true);
        erased.Links().LinkDelta(0x09);

        ZevraDevice& removing = AddIdentified(0x4C0002, DimmerIdentity());
        // Checked after loading through Removing() on 0x4C0002.
        removing.Removing(true);
    }
};
}

TEST_F(SettingsTest, SavedFileMatchesTheGoldenFile)
{
    Populate();
    EXPECT_EQ(TestEnvironment::ReadText(GoldenPath("devices.xml")), SaveSettingsText(*network));
}

TEST_F(SettingsTest, SaveLoadSaveLeavesTheFileByteIdentical)
{
    const std::string golden = TestEnvironment::ReadText(GoldenPath("devices.xml"));
    LoadSettingsText(*network, golden);
    // Ten devices: the modem, the bare device, the porch, three lamps, two in the hall, the erased
    // one and the removing one.
    EXPECT_TRUE(log.Contains("(10 devices loaded)"));
    // Comparing with the file that was loaded shows that nothing was lost, reordered or
    // reformatted on the way through the devices.
    EXPECT_EQ(golden, SaveSettingsText(*network));

    // What the file says is what the devices hold.
    ZevraDevice& porch = Devices().Device(0x1A2B3C);
    EXPECT_EQ(0x2C, porch.Links().LinkDelta());
    // The count includes the empty record and the freed one, not just the links in use.
    EXPECT_EQ(5, porch.Links().Count());
    EXPECT_TRUE(porch.Links().At(2).Empty());
    EXPECT_FALSE(porch.Links().At(2).Pending());
    EXPECT_TRUE(porch.Links().At(4).Empty());
    EXPECT_TRUE(porch.Links().At(4).Pending());
    EXPECT_EQ(0x1234, porch.Properties().Value("Device.Custom"));
    EXPECT_EQ(-1, porch.Properties().Value("Device.Negative"));
    EXPECT_TRUE(Devices().Device(0x4C0002).Removing());
}

TEST_F(SettingsTest, ErasureSavedBeforeARestartIsWrittenAfterIt)
{
    Connect();
    ZevraDevice& device = AddIdentified(0x4C0001, DimmerIdentity());
    // 400 records; index 0 holds a controller link for 1A.2B.3C, group 1, that Synchronize reads
    // into the hub's table before the clear.
    FakeLinkMemory& memory = commands->Memory(0x4C0001, 400);
    memory.Set(0, 0xE2, 0x1A2B3C, 1, 3, 0, 0);
    device.Synchronize();
    device.Links().ClearControllerLink(0x1A2B3C, 1);
    // Saved while the clear is still pending, the state that the erasure element has to carry
    // over.
    const std::string saved = SaveSettingsText(*network);

    ScriptedNetwork restarted;
    restarted.Connect();
    ScriptedCommandLayer& layer = *restarted.commands;
    // Copies the device memory as the first network left it, so the restarted hub finds the link
    // still there.
    layer.Memory(0x4C0001, 400) = memory;
    Zevra::ZevraNetwork& again = *restarted.network;
    // The saved modem differs from the connected one only in being loaded first.
    LoadSettingsText(again, saved.substr(0, saved.find("<TrxDevice")) + saved.substr(saved.find("</TrxDevice>") + 13));
    IZevraDevice& reloaded = again.Device(0x4C0001);
    // Stops here if the pending erasure did not come back, before Synchronize could hide it.
    ASSERT_TRUE(reloaded.Links().Pending());
    reloaded.Synchronize();
    EXPECT_EQ(1, layer.CountOf("ClearLink", 0x4C0001));
    // 0x02 is what the scripted ClearLink writes, so this shows the erasure reached the memory.
    EXPECT_EQ(0x02, layer.Memory(0x4C0001).records[0].flags);
    EXPECT_TRUE(reloaded.Links().Empty());
}

TEST_F(SettingsTest, NumbersMayBeWrittenInAnyNotation)
{
    // Plain digits read as hexadecimal, a leading # as decimal and a leading ^ as binary: "1234"
    // gives 0x1234, "#10" gives 10, "^101" gives 5.
    LoadSettingsText(*network, DevicesText("      <Device Address=\"0x1A2B3C\">\n"
                                           "        <Properties>\n"
                                           "          <Property Name=\"Hex\" Value=\"1234\" />\n"
                                           "          <Property Name=\"Decimal\" Value=\"#10\" />\n"
                                           "          <Property Name=\"Binary\" Value=\"^101\" />\n"
                                           "        </Properties>\n"
                                           "      </Device>\n"));
    const ZevraPropertyList& properties = Devices().Device(0x1A2B3C).Properties();
    // Names load with the Device. prefix added.
    EXPECT_EQ(0x1234, properties.Value("Device.Hex"));
    EXPECT_EQ(10, properties.Value("Device.Decimal"));
    EXPECT_EQ(5, properties.Value("Device.Binary"));
}

TEST_F(SettingsTest, UnreadableElementsAreLoggedAndLeftOut)
{
    // Follows every bad element, so that a device loaded after it proves the load went on.
    const std::string after = "      <Device Address=\"0B.00.01\" Name=\"After\" />\n";
    struct Case {
        std::string element;
        std::string error;
        std::function<void(ZevraDeviceList&)> check;
    } cases[] = {
        {"<Device Address=\"zz\" />", "<Device Address='zz'>. Value 'zz' is not a valid Zevra address.", nullptr},
        {"<Device Address=\"1000000\" />", "<Device Address='1000000'>. Value '1000000' is not a valid Zevra address.", nullptr},
        {"<Device Address=\"01.02.03\" Name=\"First\" /><Device Address=\"01.02.03\" Name=\"Second\" />",
         "<Device Address='01.02.03'>. Key '01.02.03' already exists.",
         [](ZevraDeviceList& d) { EXPECT_EQ("First", d.Device(0x010203).Name()); }},
        {"<Device Address=\"11.22.33\" Name=\"Modem again\" />", "<Device Address='11.22.33'>. Key '11.22.33' already exists.",
         [](ZevraDeviceList& d) { EXPECT_EQ("(TRX)", d.TrxDevice().Name()); }},
        {"<Device Address=\"01.02.03\" Removing=\"maybe\" Name=\"Kept\" />",
         "<Device Address='01.02.03'>. Value 'maybe' is not a valid Boolean value.",
         [](ZevraDeviceList& d) { EXPECT_EQ("Kept", d.Device(0x010203).Name()); }},
        {"<Device Address=\"01.02.03\"><DeviceType SubCat=\"2A\" FirmwareVersion=\"45\" /></Device>",
         "<Device Address='01.02.03'>. Argument value 'DevCat' cannot be null.", nullptr},
        {"<Device Address=\"01.02.03\"><DeviceType DevCat=\"7F\" SubCat=\"00\" FirmwareVersion=\"00\" /></Device>",
         "<Device Address='01.02.03'>. Could not match device template for device 01.02.03 (DevCat=7F SubCat=00 FirmwareVersion=00)",
         nullptr},
        {"<Device Address=\"01.02.03\"><Links><Link LinkType=\"Controller\" Address=\"11.22.33\" /></Links></Device>",
         "<Device Address='01.02.03'>. Cannot perform operation until device has been identified.", nullptr},
        {"<Device Address=\"01.02.03\"><DeviceType DevCat=\"02\" SubCat=\"2A\" FirmwareVersion=\"45\" />"
         "<Links><Link LinkType=\"Controller\" Address=\"11.22.33\" /><Link LinkType=\"Bogus\" />"
         "<Link LinkType=\"Responder\" Address=\"11.22.33\" /></Links>"
         "<Properties><Property Name=\"Lost\" Value=\"1\" /></Properties></Device>",
         "<Device Address='01.02.03'>. Value is invalid.",
         [](ZevraDeviceList& d) {
             EXPECT_EQ(1, d.Device(0x010203).Links().Count()) << "links before the bad one stay";
             EXPECT_FALSE(d.Device(0x010203).Properties().ContainsKey("Device.Lost"));
         }},
        {"<Device Address=\"01.02.03\"><DeviceType DevCat=\"10\" SubCat=\"01\" FirmwareVersion=\"46\" /><Links>" +
             [] {
                 std::string links;
                 for (int i = 0; i < 51; ++i) links += "<Link LinkType=\"Empty\" />";
                 return links;
             }() +
             "</Links></Device>",
         "<Device Address='01.02.03'>. Recordset is full.", nullptr},
        {"<Device Address=\"01.02.03\"><Properties><Property Name=\"Bad\" Value=\"xyz\" />"
         "<Property Name=\"Good\" Value=\"2\" /><Property Value=\"3\" /></Properties></Device>",
         "<Property Property='Bad'>. Value 'xyz' is not a valid hexidecimal number.",
         [](ZevraDeviceList& d) { EXPECT_EQ(2, d.Device(0x010203).Properties().Value("Device.Good")); }},
        // A saved value over a constant of the device type, as after a definition change.
        {"<Device Address=\"01.02.03\"><DeviceType DevCat=\"05\" SubCat=\"0B\" FirmwareVersion=\"42\" />"
         "<Properties><Property Name=\"Checksum\" Value=\"00\" /><Property Name=\"Good\" Value=\"2\" /></Properties></Device>",
         "<Property Property='Checksum'>. Read-only property 'Device.Checksum' cannot be modified.",
         [](ZevraDeviceList& d) {
             EXPECT_EQ(1, d.Device(0x010203).Properties().Value("Device.Checksum"));
             EXPECT_EQ(2, d.Device(0x010203).Properties().Value("Device.Good"));
         }},
    };
    for (const auto& c : cases) {
        // A new network and log capture for each case, so devices from earlier cases cannot cause
        // duplicate-key errors and each log holds only its own case.
        ScriptedNetwork fresh;
        LogCapture captured;
        LoadSettingsText(*fresh.network, DevicesText("      " + c.element + "\n" + after));
        // The element and the whole log are printed on failure to show which case went wrong.
        EXPECT_TRUE(captured.Contains("ERROR: Invalid element " + c.error)) << c.element << "\n" << captured.Text();
        ZevraDeviceList& devices = fresh.network->DeviceList();
        EXPECT_EQ("After", devices.Device(0x0B0001).Name()) << "loading went on after " << c.element;
        if (c.check) c.check(devices);
    }
}

TEST_F(SettingsTest, EmptyOrAbsentElementLoadsNothing)
{
    // A file with no Zevra/Devices node loads no devices but still logs a count of 0.
    LoadSettingsText(*network, "<Settings />");
    EXPECT_EQ(0, Devices().Count());
    EXPECT_TRUE(log.Contains("(0 devices loaded)"));
}

TEST(SettingsWithoutConfigTest, LoadNeedsAProtocolDefinition)
{
    // Built directly instead of through the fixture, so no protocol definition is loaded.
    ZevraNetwork network(std::make_unique<ScriptedCommandLayer>());
    try {
        LoadSettingsText(network, DevicesText(""));
        // Reached only if loading did not throw.
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("A valid configuration must be loaded before settings can be loaded.", e.Message());
    }
    // The load throws before any device, not even the modem element, is added.
    EXPECT_EQ(0, network.Devices().Count());
}

TEST_F(SettingsTest, SaveWithoutModemDeviceFails)
{
    // Adds a device but no modem.
    Add(0x010203);
    EXPECT_THROW(SaveSettingsText(*network), InvalidOperationException);
}
