// A device over the scripted command layer: identification, command selection,
// properties as commands, links, removal and lifetime.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "tests/network/NetworkFixture.h"

using namespace Zevra;

namespace {
// The address used by most tests, plus a second device for the link tests.
const int Address = 0x1A2B3C;
const int Other = 0x2A1001;

// The shipped definition plus switch properties that can be read and written; the path.
std::string ConfigWithProperties()
{
    std::string text = TestEnvironment::ReadText(ShippedConfigPath());
    // Two commands for DevCat 02 devices. Device.LedLevel takes one Value input and outputs a
    // property of its own name, so it can be both read and written. Device.Pair needs two inputs,
    // A and B, so it cannot be set from a single value.
    const std::string extra =
        "  <DeviceCommand Name=\"Device.LedLevel\" DevCat=\"02\" Input=\"Value\" Output=\"Device.LedLevel\">\n"
        "    <StandardMessage Cmd1=\"20\" Cmd2=\"Value\" />\n"
        "  </DeviceCommand>\n"
        "  <DeviceCommand Name=\"Device.Pair\" DevCat=\"02\" Input=\"A B\" Output=\"Device.Pair\">\n"
        "    <StandardMessage Cmd1=\"21\" />\n"
        "  </DeviceCommand>\n";
    // Inserting before the last </Config> puts the commands inside the root element, and the text
    // is written to props.xml for the fixture to load.
    text.insert(text.rfind("</Config>"), extra);
    TestEnvironment::WriteText("props.xml", text);
    return "props.xml";
}

class DeviceTest : public NetworkFixture {
protected:
    DeviceTest() { Connect(); }
};

class DevicePropertyTest : public NetworkFixture {
protected:
    // Builds the network from the extended configuration, then connects.
    DevicePropertyTest() : NetworkFixture(ConfigWithProperties()) { Connect(); }
};
}

TEST_F(DeviceTest, DisplayNameFollowsIdentificationAndName)
{
    ZevraDevice& device = Add(Address);
    // Before identification the display name is a placeholder, while ToString is always the dotted
    // address.
    EXPECT_EQ("(Unidentified)", device.DisplayName());
    EXPECT_EQ("1A.2B.3C", device.ToString());
    device.SetCategory(SwitchIdentity());
    EXPECT_EQ("OnOffSwitch", device.DisplayName());
    device.Name("Porch");
    // A name given by the user wins over the type name.
    EXPECT_EQ("Porch", device.DisplayName());
    EXPECT_EQ("(TRX)", Trx().DisplayName());
}

TEST_F(DeviceTest, UnidentifiedDeviceOffersOnlyUnqualifiedCommands)
{
    ZevraDevice& device = Add(Address);
    // IDRequest is available before identification. Type commands such as On are not found, and
    // the error names only the key.
    EXPECT_TRUE(device.IsCommandSupported("IDRequest"));
    EXPECT_FALSE(device.IsCommandSupported("On"));
    try {
        device.Command("On");
        FAIL();
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ("Key 'On' not found.", e.Message());
    }
    // Each guarded call must throw this message without sending anything.
    const std::string guarded = "Cannot perform operation until device has been identified.";
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"Commands", [&] { device.Commands(); }},
        {"Synchronize", [&] { device.Synchronize(); }},
        {"SetControllerLink", [&] { device.SetControllerLink(Trx(), 1, 0, 0, 0); }},
        {"HasResponderLink", [&] { device.HasResponderLink(Trx(), 1); }},
        {"Property", [&] { device.Property("Checksum"); }},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name;
        } catch (const InvalidOperationException& e) {
            EXPECT_EQ(guarded, e.Message()) << c.name;
        }
    }
    // The only call sent is the modem's Startup.
    EXPECT_TRUE(commands->calls.size() == 1) << "nothing was sent for the refused operations";
}

TEST_F(DeviceTest, CommandSelectionOnAnIdentifiedDevice)
{
    ZevraDevice& dimmer = AddIdentified(Address, DimmerIdentity());
    // CommandInfo looks up names without regard to case and returns the type's own spelling.
    EXPECT_EQ("On", dimmer.CommandInfo("on").Command());
    EXPECT_EQ("OnLevel", dimmer.CommandInfo("On").Input());
    // The short name resolves through CommandInfo to Device.ZevraEngineVersion. IsCommandSupported
    // accepts only the full name, though in any case.
    EXPECT_EQ("Device.ZevraEngineVersion", dimmer.CommandInfo("ZevraEngineVersion").Command());
    EXPECT_FALSE(dimmer.IsCommandSupported("ZevraEngineVersion"));
    EXPECT_TRUE(dimmer.IsCommandSupported("device.zevraengineversion"));
    // Commands returns a space-separated list. Padding it with spaces lets " StatusRequest " match
    // whole names only.
    EXPECT_NE(std::string::npos, (" " + dimmer.Commands() + " ").find(" StatusRequest "));

    struct Case {
        std::string command;
        ZevraPropertyList input;
        std::string error;
    } cases[] = {
        {"Nope", {}, "Device 1A.2B.3C does not support command 'Nope'."},
        {"On", {}, "Device 1A.2B.3C requires the following input: 'OnLevel'."},
    };
    // Both an unknown command and missing required input throw, with the device address in the
    // message.
    for (const auto& c : cases) {
        try {
            dimmer.Command(c.command, c.input);
            ADD_FAILURE() << c.command;
        } catch (const Exception& e) {
            EXPECT_EQ(c.error, e.Message());
        }
        try {
            dimmer.CommandInfo("Nope");
            ADD_FAILURE();
        } catch (const KeyNotFoundException& e) {
            EXPECT_EQ("Device 1A.2B.3C does not support command 'Nope'.", e.Message());
        }
    }
    ZevraPropertyList input;
    input.Value("OnLevel", 0x80);
    ZevraPropertyList answer;
    answer.Value("OnLevel", 0x80);
    commands->Answer(Address, "On", answer);
    ZevraPropertyList output;
    // Any casing of the name is accepted, but the call that is sent uses the type's spelling,
    // "On".
    dimmer.Command("ON", input, output);
    EXPECT_EQ(0x80, output.Value("OnLevel"));
    EXPECT_EQ("On", commands->calls.back().command) << "the type's own spelling";
}

TEST_F(DeviceTest, CommandOutcomeTellsCompletionFromFailure)
{
    ZevraDevice& device = AddIdentified(Address, SwitchIdentity());
    ZevraPropertyList answer;
    answer.Value("OnLevel", 0xFF);
    commands->Answer(Address, "StatusRequest", answer);
    // The device's scripted memory gets one record, at index 0, naming the modem.
    commands->Memory(Address, 400).Set(0, 0xE2, Modem, 1, 1, 0, 0);
    ZevraPropertyList readAll;
    readAll.Value("LinkIndex", -1);

    // RunCommand reports failure through completed instead of throwing. RequireCommand, used
    // below, throws instead.
    const ZevraCommandOutcome status = device.RunCommand("StatusRequest", ZevraPropertyList());
    EXPECT_TRUE(status.completed);
    EXPECT_EQ(0xFF, status.output.Value("OnLevel"));
    const ZevraCommandOutcome links = device.RequireCommand("ReadLinks", readAll);
    EXPECT_TRUE(links.completed);
    ASSERT_EQ(2, links.messageOutput.Count()) << "one reply per record, then the end of the table";
    EXPECT_EQ(Modem, links.messageOutput[0].Value("LinkAddress"));

    // From here on every scripted call fails.
    commands->fail = [](const ScriptedCommandLayer::Call&) { return true; };
    const ZevraCommandOutcome failed = device.RunCommand("StatusRequest", ZevraPropertyList());
    EXPECT_FALSE(failed.completed);
    EXPECT_TRUE(failed.output.Empty());
    // A failed ReadLinks yields no messages.
    EXPECT_EQ(0, device.RunCommand("ReadLinks", readAll).messageOutput.Count());
    try {
        device.RequireCommand("StatusRequest", ZevraPropertyList());
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Device 1A.2B.3C command 'StatusRequest' failed.", e.Message());
    }

    // The thin forms keep only the outputs, which the failure leaves empty.
    ZevraPropertyList output;
    device.Command("StatusRequest", ZevraPropertyList(), output);
    EXPECT_TRUE(output.Empty());
    ZevraPropertyListArray messages;
    device.Command("ReadLinks", readAll, messages);
    EXPECT_EQ(0, messages.Count());
}

TEST_F(DeviceTest, IdentifySetsTypeAndChecksum)
{
    struct Case {
        int engine;
        int checksum;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}};
    int address = Address;
    for (const auto& c : cases) {
        // The address is incremented first, so the first device is 0x1A2B3D, the one named in the
        // log check below.
        ZevraDevice& device = Add(++address);
        ZevraPropertyList id;
        id.Value("DevCat", 0x02);
        id.Value("SubCat", 0x2A);
        id.Value("FirmwareVersion", 0x45);
        commands->Answer(address, "IDRequest", id);
        ZevraPropertyList engine;
        engine.Value("Device.ZevraEngineVersion", c.engine);
        commands->Answer(address, "Device.ZevraEngineVersion", engine);
        EXPECT_TRUE(device.Identify());
        EXPECT_EQ(SwitchIdentity(), device.Identity());
        // A switch's link table holds 400 records.
        EXPECT_EQ(400, device.Links().Size());
        EXPECT_EQ(c.checksum, device.Properties().Value("Device.Checksum")) << c.engine;
        // The checksum is stored as a constant property.
        EXPECT_TRUE(device.Properties().Constant("Device.Checksum"));
    }
    EXPECT_TRUE(log.Contains("Matched device template 'OnOffSwitch' for device 1A.2B.3D (DevCat=02 SubCat=2A FirmwareVersion=45)"));

    ZevraDevice& silent = Add(0x0A0000);
    // Only IDRequest fails, so Identify returns false and the device stays unidentified.
    commands->fail = [](const ScriptedCommandLayer::Call& call) { return call.command == "IDRequest"; };
    EXPECT_FALSE(silent.Identify());
    EXPECT_FALSE(silent.IsIdentified());
}

TEST_F(DeviceTest, UnknownIdentityIsRefused)
{
    ZevraDevice& device = Add(Address);
    try {
        // An identity that no template matches throws with the identity in hex and leaves the
        // device unidentified.
        device.SetCategory(ZevraDeviceIdentity(0x7F, 0x01, 0x02));
        FAIL();
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ("Could not match device template for device 1A.2B.3C (DevCat=7F SubCat=01 FirmwareVersion=02)", e.Message());
    }
    EXPECT_FALSE(device.IsIdentified());
}

TEST_F(DevicePropertyTest, PropertiesAreReadAndWrittenThroughTheirCommands)
{
    ZevraDevice& device = AddIdentified(Address, SwitchIdentity());
    ZevraPropertyList answer;
    answer.Value("Device.ZevraEngineVersion", 2);
    // The engine version is fetched through its command when the property is read.
    commands->Answer(Address, "Device.ZevraEngineVersion", answer);

    // Properties can be looked up by short or full name but, unlike commands, the lookup is
    // case-sensitive.
    EXPECT_TRUE(device.ContainsProperty("LedLevel"));
    EXPECT_TRUE(device.ContainsProperty("Device.LedLevel"));
    EXPECT_FALSE(device.ContainsProperty("ledlevel")) << "property names keep their case";
    EXPECT_EQ(2, device.Property("ZevraEngineVersion"));

    // Writing a property sends its command with the value as the Value input.
    device.Property("LedLevel", 0x7F);
    EXPECT_EQ("Device.LedLevel", commands->calls.back().command);
    EXPECT_EQ(0x7F, commands->calls.back().input.Value("Value"));

    // Pair needs two inputs, so a single value cannot set it.
    EXPECT_THROW(device.Property("Pair", 1), InvalidOperationException);
    try {
        // ZevraEngineVersion is read-only and refuses writes.
        device.Property("ZevraEngineVersion", 1);
        FAIL();
    } catch (const ReadOnlyPropertyException& e) {
        EXPECT_EQ("Read-only property 'ZevraEngineVersion' cannot be modified.", e.Message());
    }
    // An unknown property throws KeyNotFoundException.
    EXPECT_THROW(device.Property("Nothing"), KeyNotFoundException);
}

TEST_F(DeviceTest, LinksChangeOnlyTheLocalTable)
{
    ZevraDevice& device = AddIdentified(Address, SwitchIdentity());
    // Setting the same controller link twice replaces the record rather than adding a second one.
    device.SetControllerLink(Trx(), 1, 1, 0, 0);
    device.SetControllerLink(Trx(), 1, 3, 4, 5);
    EXPECT_EQ(1, device.Links().Count());
    EXPECT_EQ(3, device.ControllerLink(Trx(), 1).Data1());
    EXPECT_TRUE(device.HasControllerLink(Trx(), 1));
    EXPECT_FALSE(device.HasResponderLink(Trx(), 1));
    EXPECT_THROW(device.ResponderLink(Trx(), 1), KeyNotFoundException);
    device.ClearControllerLink(Trx(), 1);
    EXPECT_FALSE(device.HasControllerLink(Trx(), 1));
    // Link changes stay in the local table until synchronised, so nothing is sent.
    EXPECT_EQ(1, commands->calls.size()) << "only the modem's start-up was sent";
}

TEST_F(DeviceTest, SynchronizeAlsoRefreshesFlagsAndExtendedProperties)
{
    ZevraDevice& device = AddIdentified(Address, SwitchIdentity());
    commands->Memory(Address, 400);
    commands->calls.clear();
    device.Synchronize();
    // Synchronize sends these four commands, in this order.
    EXPECT_EQ((std::vector<std::string>{"ReadLinks", "GetLinkDelta", "GetOperatingFlags", "GetExtendedProperties"}),
              commands->Commands(Address));
}

TEST_F(DeviceTest, RemovingAnUnidentifiedDeviceIsImmediate)
{
    ZevraDevice& device = Add(Address);
    // An unidentified device leaves the list at once, and its queued commands are dropped.
    device.Remove();
    EXPECT_FALSE(Devices().ContainsDevice(Address));
    EXPECT_EQ(std::vector<int>{Address}, commands->removed) << "its commands are dropped";
    try {
        // The modem cannot be removed.
        Trx().Remove();
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Cannot remove the TRX device.", e.Message());
    }
}

TEST_F(DeviceTest, RemovingAnIdentifiedDeviceWaitsForItsSynchronisation)
{
    ZevraDevice& device = AddIdentified(Address, SwitchIdentity());
    ZevraDevice& other = AddIdentified(Other, SwitchIdentity());
    commands->Memory(Address, 400);
    // device controls other on group 1, and the modem also holds a responder record for device.
    Devices().LinkDevices(device, other, 1, 0xFF, 0, 0, 1, 0, 0);
    Trx().SetResponderLink(device, 1, 0xFF, 0, 0);

    // Remove clears the device's own links and every record naming it straight away, but the
    // device stays in the list until it is synchronised.
    device.Remove();
    EXPECT_TRUE(device.Removing());
    EXPECT_TRUE(Devices().ContainsDevice(Address));
    EXPECT_TRUE(device.Links().Empty());
    EXPECT_FALSE(other.HasResponderLink(device, 1));
    EXPECT_FALSE(Trx().HasResponderLink(device, 1));

    // The weak_ptr shows when the device object is freed without keeping it alive.
    std::weak_ptr<IZevraDevice> held = Devices().DevicePtr(Address);
    // Synchronising completes the removal, but the object lives on until the next Update.
    device.Synchronize();
    EXPECT_FALSE(Devices().ContainsDevice(Address));
    EXPECT_FALSE(held.expired()) << "callers up the stack may still use it during this turn";
    EXPECT_EQ(Address, device.Address());
    network->Update();
    EXPECT_TRUE(held.expired());
}
