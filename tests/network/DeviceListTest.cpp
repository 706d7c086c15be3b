// The device list over the scripted command layer: adding and removing devices,
// reconciling the modem, linking, the event fan-out, whole-list synchronisation, and
// the modem's own linking reports.
#include <gtest/gtest.h>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "dwserver/commands/ZevraCommandResult.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/protocol/ZevraUtilities.h"
#include "tests/network/NetworkFixture.h"

using namespace Zevra;

namespace {
// Device addresses used by these tests. Each is a 24-bit value, and messages and ToString show it
// as dotted hex, so A appears as 1A.2B.3C.
const int A = 0x1A2B3C;
const int B = 0x2A1001;
const int C = 0x2A1002;

// Appends one line per event, "<name> <kind> <command or message>", to a vector that several
// recorders share. One vector then shows the order in which every listener was called.
class Recorder : public IZevraDeviceEvents {
public:
    Recorder(std::vector<std::string>& events, const std::string& name) : events_(events), name_(name) {}
    void OnCommandComplete(ZevraCommandResult& result) override { events_.push_back(name_ + " complete " + result.Command()); }
    void OnCommandFailed(ZevraCommandResult& result) override { events_.push_back(name_ + " failed " + result.Command()); }
    void OnMessage(ZevraMessageResult& result) override { events_.push_back(name_ + " message " + result.Message()); }

private:
    // This is a reference, so the vector passed in must outlive the recorder.
    std::vector<std::string>& events_;
    std::string name_;
};

// Connects in the constructor, so every test starts with the modem as the only device and its
// Startup command already recorded.
class DeviceListTest : public NetworkFixture {
protected:
    DeviceListTest() { Connect(); }

    // Builds the output that a scripted LinkTrx answer carries: the address that joined, its link
    // group (1 unless given) and its identity. For example, Joined(B, SwitchIdentity()) reports B
    // joining in group 1 as a switch.
    ZevraPropertyList Joined(int address, const ZevraDeviceIdentity& identity, int group = 1)
    {
        ZevraPropertyList output;
        output.Value("FromAddress", address);
        output.Value("LinkGroup", group);
        output.Value("DevCat", identity.DevCat());
        output.Value("SubCat", identity.SubCat());
        output.Value("FirmwareVersion", identity.FirmwareVersion());
        return output;
    }
};

using Strings = std::vector<std::string>;
}

TEST_F(DeviceListTest, ConnectingWithoutSavedDevicesGivesTheModemDevice)
{
    EXPECT_EQ(1, Devices().Count());
    EXPECT_EQ("(TRX)", Trx().Name());
    EXPECT_EQ("Trx", Trx().DeviceTypeName());
    // The modem's link table holds 1024 records.
    EXPECT_EQ(1024, Trx().Links().Size());
    EXPECT_EQ((Strings{"Startup"}), commands->Commands(Modem));
}

// Builds its own network instead of using the fixture, because the saved modem has to be in the
// list before Connect runs. The cases are a saved modem that matches the connected one, one with
// another address, and one with the right address but another identity.
TEST(DeviceListModemTest, SavedModemIsKeptOnlyWhenItIsTheConnectedOne)
{
    struct Case {
        int address;
        ZevraDeviceIdentity identity;
        bool kept;
    } cases[] = {
        {Modem, ModemIdentity(), true},
        {0x112234, ModemIdentity(), false},
        {Modem, ZevraDeviceIdentity(0x03, 0x15, 0x9C), false},
    };
    for (const auto& c : cases) {
        auto layer = std::make_unique<ScriptedCommandLayer>();
        layer->trx = TrxAnswer();
        ZevraNetwork network(std::move(layer));
        network.LoadConfig(ShippedConfigPath());
        IZevraDevice& saved = network.Devices().AddTrxDevice(c.address);
        saved.SetCategory(c.identity);
        // This one saved link is the marker: after Connect the modem still has it only if the
        // saved device was kept.
        saved.Links().SetNextLink(ZevraDeviceLinkType::Controller, 0, A, 1, 1, 0, 0, false);
        // Capture starts before Connect so that the warning Connect may log is seen.
        LogCapture log;
        network.Connect("(scripted)");
        EXPECT_EQ(Modem, network.TrxDevice().Address());
        EXPECT_EQ(1, network.Devices().Count());
        EXPECT_EQ(c.kept ? 1 : 0, network.TrxDevice().Links().Count()) << c.address;
        EXPECT_EQ(!c.kept, log.Contains("WARNING: Discarding TRX loaded from settings becuase it does not match the connected TRX."));
    }
}

TEST_F(DeviceListTest, AddingDevices)
{
    Add(A);
    try {
        // Adding the same address a second time throws, and the message names the address in
        // dotted form.
        Devices().AddDevice(A);
        FAIL();
    } catch (const KeyAlreadyExistsException& e) {
        EXPECT_EQ("Key '1A.2B.3C' already exists.", e.Message());
    }
    // Only 0 to 0xFFFFFF fit in 24 bits. 0x1000000 is the first value past that range, so it is
    // refused just like -1.
    for (int address : {-1, 0x1000000, 0x7FFFFFFF}) EXPECT_THROW(Devices().AddDevice(address), ArgumentOutOfRangeException) << address;
    // The top 24-bit address is accepted. That leaves three devices: the modem, A and this one.
    Devices().AddDevice(0xFFFFFF);
    EXPECT_EQ(3, Devices().Count());
    try {
        // A modem device already exists after Connect, so adding another one is refused.
        Devices().AddTrxDevice(0x010203);
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Device adlready added.", e.Message());
    }
    try {
        Devices().Device(0x010203);
        FAIL();
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ("Key '01.02.03' not found.", e.Message());
    }
    // With three devices, index 3 is one past the end.
    EXPECT_THROW(Devices().At(3), ArgumentOutOfRangeException);
    // At orders devices by address, so A sits after the modem and before 0xFFFFFF.
    EXPECT_EQ(A, Devices().At(1).Address()) << "address order";
}

TEST_F(DeviceListTest, AddingADevicePendingRemovalKeepsIt)
{
    // Remove on an identified device only marks it as removing, so it is still in the list. Adding
    // it again hands back the same object and clears the mark.
    ZevraDevice& device = AddIdentified(A, SwitchIdentity());
    device.Remove();
    ASSERT_TRUE(device.Removing());
    EXPECT_EQ(&device, &Devices().AddDevice(A));
    EXPECT_FALSE(device.Removing());
}

TEST_F(DeviceListTest, LinkingTwoDevicesWritesBothTables)
{
    ZevraDevice& a = AddIdentified(A, SwitchIdentity());
    ZevraDevice& b = AddIdentified(B, DimmerIdentity());
    try {
        // A device cannot be linked to itself.
        Devices().LinkDevices(a, a, 1, 0, 0, 0, 0, 0, 0);
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Controller and responder cannot be the same device.", e.Message());
    }
    // The arguments are controller, responder, group, then three data values for the responder's
    // record and three for the controller's. Here responder b gets 255, 28, 1 and controller a
    // gets 3, 0, 0.
    Devices().LinkDevices(a, b, 1, 255, 28, 1, 3, 0, 0);
    const ZevraDeviceLinkRecord& controller = a.ControllerLink(b, 1);
    EXPECT_EQ((std::vector<int>{3, 0, 0}), (std::vector<int>{controller.Data1(), controller.Data2(), controller.Data3()}));
    const ZevraDeviceLinkRecord& responder = b.ResponderLink(a, 1);
    EXPECT_EQ((std::vector<int>{255, 28, 1}), (std::vector<int>{responder.Data1(), responder.Data2(), responder.Data3()}));

    // Unlinking removes both halves of the link for that group.
    Devices().UnlinkDevices(a, b, 1);
    EXPECT_FALSE(a.HasControllerLink(b, 1));
    EXPECT_FALSE(b.HasResponderLink(a, 1));

    // A responder that refuses its half leaves no half link behind.
    EXPECT_THROW(Devices().LinkDevices(a, b, 2, 300, 0, 0, 1, 0, 0), ArgumentOutOfRangeException);
    EXPECT_FALSE(a.HasControllerLink(b, 2));
    EXPECT_FALSE(b.HasResponderLink(a, 2));
}

TEST_F(DeviceListTest, LinkTrxGivesEveryGroupOfTheDeviceALinkToTheModem)
{
    ZevraDevice& sensor = Add(A);
    // The answer comes from A itself, so the join is the expected one, and the motion identity
    // makes the device a MotionSensor.
    commands->Answer(A, "LinkTrx", Joined(A, MotionIdentity()));
    ZevraPropertyList engine;
    engine.Value("Device.ZevraEngineVersion", 2);
    // Engine version 2 is what gives a checksum of 1; versions 0 and 1 give 0.
    commands->Answer(A, "Device.ZevraEngineVersion", engine);
    // The scripted link memories hold 50 records for the device and 1024 for the modem.
    commands->Memory(A, 50);
    commands->Memory(Modem, 1024);

    // With true, the records end up written and no longer pending.
    Devices().LinkTrx(sensor, true);
    EXPECT_EQ("MotionSensor", sensor.DeviceTypeName());
    EXPECT_EQ(1, sensor.Properties().Value("Device.Checksum"));
    // calls[0] is the modem's Startup, calls[1] the engine-version read and calls[2] the LinkTrx.
    // So the version is read before linking, and linking asks for group 1.
    EXPECT_EQ(1, commands->calls[2].input.Value("LinkGroup"));
    EXPECT_EQ((Strings{"Device.ZevraEngineVersion", "LinkTrx"}), (Strings{commands->calls[1].command, commands->calls[2].command}));
    // Each of the device's groups 1 to 3 gets a controller record to the modem with data1 1.
    for (int group = 1; group <= 3; ++group) {
        const ZevraDeviceLinkRecord& record = sensor.ControllerLink(Trx(), group);
        EXPECT_EQ(1, record.Data1()) << group;
        EXPECT_FALSE(record.Pending()) << "synchronised";
    }
    EXPECT_EQ(3, sensor.Links().Count());
    // The modem gets a single responder record, for group 1 only, with data1 255.
    EXPECT_EQ(255, Trx().ResponderLink(sensor, 1).Data1());
    EXPECT_EQ(1, Trx().Links().Count());
    // Index 0 holds the modem's Startup, so the scan starts at 1, and 0 can mean "not seen yet"
    // for firstToModem.
    size_t lastToDevice = 0, firstToModem = 0;
    for (size_t i = 1; i < commands->calls.size(); ++i) {
        if (commands->calls[i].address == A) lastToDevice = i;
        if (commands->calls[i].address == Modem && !firstToModem) firstToModem = i;
    }
    EXPECT_LT(lastToDevice, firstToModem) << "the device is synchronised before the modem";
    // One WriteLink goes out per device record (three) and one for the modem's single record.
    EXPECT_EQ(3, commands->CountOf("WriteLink", A));
    EXPECT_EQ(1, commands->CountOf("WriteLink", Modem));
}

TEST_F(DeviceListTest, LinkTrxTakesOnlyTheAskedForDeviceAndHandlesAnotherAsJoinedOnItsOwn)
{
    // B: a device whose set button was pressed before; C: one the list already has.
    struct Case {
        const char* name;
        int joinsFirst;        // answers the device's request
        int joinsNext;         // answers the modem's second linking mode; 0: not reached
        // Whether the asked-for device ends up identified and linked to the modem.
        bool linked;
        Strings modemCommands;  // after the engine-version read of the device
    } cases[] = {
        {"asked-for device", A, 0, true, {}},
        {"stray, then the asked-for device", B, A, true, {"CancelLinking", "LinkTrx"}},
        {"known stray, then the asked-for device", C, A, true, {"CancelLinking", "LinkTrx"}},
        {"stray twice", B, C, false, {"CancelLinking", "LinkTrx", "CancelLinking"}},
        {"asked-for device in another group, then in its own", A, A, true, {"CancelLinking", "LinkTrx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh network per case keeps one case's scripted answers, calls and devices out of the
        // next.
        ScriptedNetwork net;
        net.Connect();
        // A named, identified dimmer at C. When C joins as a stray, its name and type must stay as
        // they are.
        ZevraDevice& known = net.AddIdentified(C, DimmerIdentity());
        known.Name("Hall");
        ZevraDevice& device = net.Add(A);
        const ZevraDeviceIdentity identities[] = {MotionIdentity(), SwitchIdentity(), DimmerIdentity()};
        // A maps to the motion sensor, B to a switch, and every other address (here C) to a
        // dimmer.
        auto identityOf = [&](int address) { return identities[address == A ? 0 : address == B ? 1 : 2]; };
        const bool otherGroup = std::string(c.name).find("another group") != std::string::npos;
        // The first join answers A's own LinkTrx. In the other-group case A reports itself in
        // group 2, and that also counts as unexpected.
        net.commands->Answer(A, "LinkTrx", Joined(c.joinsFirst, identityOf(c.joinsFirst), otherGroup ? 2 : 1));
        // The modem's retried LinkTrx is answered with joinsNext. When joinsNext is 0, the case
        // sends the modem no LinkTrx (its modemCommands are empty), so this answer goes unused.
        net.commands->Answer(Modem, "LinkTrx", Joined(c.joinsNext ? c.joinsNext : B, identityOf(c.joinsNext ? c.joinsNext : B)));
        ZevraPropertyList engine;
        engine.Value("Device.ZevraEngineVersion", 1);
        // CONSTANT_AnyDevice lets one engine-version answer serve A and any stray that gets added.
        net.commands->Answer(ScriptedCommandLayer::CONSTANT_AnyDevice, "Device.ZevraEngineVersion", engine);
        // Counted before linking, so the Startup calls can be cut from the front of the modem's
        // command list at the end.
        const int startupCalls = net.commands->CountOf("Startup", Modem);

        std::string error;
        try {
            net.Devices().LinkTrx(device, false);
        } catch (const InvalidOperationException& e) {
            error = e.Message();
        }
        // Trace of "stray twice": A's request is answered by B, so the modem cancels and retries
        // LinkTrx. The retry is answered by C, so the modem cancels again and the call throws.
        EXPECT_EQ(c.linked ? "" : "Unexpected device linked.", error);
        EXPECT_EQ(c.linked, device.IsIdentified());
        EXPECT_EQ(c.linked ? 1 : 0, net.Trx().Links().Count());
        Strings modem = net.commands->Commands(Modem);
        modem.erase(modem.begin(), modem.begin() + startupCalls);
        EXPECT_EQ(c.modemCommands, modem);
        // A stray that was not in the list is added as a device of its own, typed from the
        // identity it reported.
        if (c.joinsFirst == B) {
            ASSERT_TRUE(net.Devices().ContainsDevice(B)) << "joined on its own";
            EXPECT_EQ("OnOffSwitch", net.Devices().Device(B).DeviceTypeName());
        }
        EXPECT_EQ("Hall", known.Name());
        EXPECT_EQ("Dimmer", known.DeviceTypeName());
        // Any first join other than A in group 1 is logged with the address and group that
        // actually joined.
        if (c.joinsFirst != A || otherGroup) {
            EXPECT_TRUE(log.Contains((boost::format("ERROR: Unexpected device joined, expected=1A.2B.3C in group=1, joined=%s in group=%d") %
                                      ZevraUtilities::FormatAddress(c.joinsFirst) % (otherGroup ? 2 : 1)).str()));
        }
    }
}

// When the device's LinkTrx fails, the modem still gets CancelLinking right after Startup, and A
// stays unidentified.
TEST_F(DeviceListTest, LinkTrxThatFailsOnTheLineEndsTheModemsLinkingMode)
{
    ZevraDevice& device = Add(A);
    commands->Fail(A, "LinkTrx");
    ZevraPropertyList engine;
    engine.Value("Device.ZevraEngineVersion", 1);
    commands->Answer(A, "Device.ZevraEngineVersion", engine);
    EXPECT_THROW(Devices().LinkTrx(device, false), InvalidOperationException);
    EXPECT_EQ((Strings{"Startup", "CancelLinking"}), commands->Commands(Modem));
    EXPECT_FALSE(device.IsIdentified());
}

// The modem itself is refused by both LinkTrx and UnlinkTrx.
TEST_F(DeviceListTest, LinkTrxIsNotForTheModemItself)
{
    try {
        Devices().LinkTrx(Trx(), false);
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Operation not valid for the TRX device.", e.Message());
    }
    EXPECT_THROW(Devices().UnlinkTrx(Trx()), InvalidOperationException);
}

TEST_F(DeviceListTest, UnlinkAllLeavesNoRecordMentioningTheDevice)
{
    ZevraDevice& a = AddIdentified(A, SwitchIdentity());
    ZevraDevice& b = AddIdentified(B, SwitchIdentity());
    ZevraDevice& c = AddIdentified(C, DimmerIdentity());
    // Three links form a ring: a controls b on group 1, c controls a on group 2, and b controls c
    // on group 3. A modem record naming a is added as well.
    Devices().LinkDevices(a, b, 1, 1, 0, 0, 1, 0, 0);
    Devices().LinkDevices(c, a, 2, 1, 0, 0, 1, 0, 0);
    Devices().LinkDevices(b, c, 3, 1, 0, 0, 1, 0, 0);
    Trx().SetResponderLink(a, 1, 255, 0, 0);
    Devices().UnlinkAll(a);
    EXPECT_TRUE(a.Links().Empty());
    for (ZevraDevice* other : {&b, &c, &Trx()}) {
        int index = 0;
        // A search with the Empty type and group -1 is how this test looks for any record that
        // still names A.
        EXPECT_FALSE(other->Links().FindLink(ZevraDeviceLinkType::Empty, A, -1, index)) << other->ToString();
    }
    EXPECT_TRUE(b.HasControllerLink(c, 3)) << "links between the others stay";
}

TEST_F(DeviceListTest, ListenersHearEveryEventInRegistrationOrder)
{
    Strings events;
    // Both recorders write to events, so its order is the order of the calls.
    Recorder first(events, "first"), second(events, "second");
    Devices().AddListener(&first);
    Devices().AddListener(&second);
    try {
        // A listener can be added only once. The message is checked with find, so only this phrase
        // has to appear in it.
        Devices().AddListener(&first);
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_NE(std::string::npos, e.Message().find("Listener already added.")) << e.Message();
    }
    EXPECT_THROW(Devices().AddListener(nullptr), ArgumentNullException);

    ZevraDevice& device = AddIdentified(A, SwitchIdentity());
    device.Command("Beep");
    // From here on every call fails, so the second Beep reaches OnCommandFailed.
    commands->fail = [](const ScriptedCommandLayer::Call&) { return true; };
    device.Command("Beep");
    ZevraMessageResult message("", 0, device, "OnBroadcast", ZevraPropertyList());
    // A message delivered to the device goes to each listener, and the second argument becomes
    // device.Response().
    device.OnMessage(message, "50");
    EXPECT_EQ((Strings{"first complete Beep", "second complete Beep", "first failed Beep", "second failed Beep",
                       "first message OnBroadcast", "second message OnBroadcast"}),
              events);
    EXPECT_EQ("50", device.Response());

    // Once a listener is removed, removing it again reports that it was never added.
    Devices().RemoveListener(&first);
    try {
        Devices().RemoveListener(&first);
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_NE(std::string::npos, e.Message().find("Listener not previously added.")) << e.Message();
    }
    EXPECT_THROW(Devices().RemoveListener(nullptr), ArgumentNullException);
}

TEST_F(DeviceListTest, ListenerRemovedDuringAnEventIsNotCalledAgain)
{
    Strings events;
    Recorder second(events, "second");
    // This listener removes the second one inside OnCommandComplete. The second must not be called
    // for that same event, so nothing is recorded.
    struct Remover : IZevraDeviceEvents {
        IZevraDeviceList* list;
        IZevraDeviceEvents* victim;
        void OnCommandComplete(ZevraCommandResult&) override { list->RemoveListener(victim); }
        void OnCommandFailed(ZevraCommandResult&) override {}
        void OnMessage(ZevraMessageResult&) override {}
    } first;
    first.list = &Devices();
    first.victim = &second;
    Devices().AddListener(&first);
    Devices().AddListener(&second);
    AddIdentified(A, SwitchIdentity()).Command("Beep");
    EXPECT_TRUE(events.empty());
}

TEST_F(DeviceListTest, SynchronizeAllWalksEveryIdentifiedDevice)
{
    ZevraDevice& a = AddIdentified(A, SwitchIdentity());
    AddIdentified(B, SwitchIdentity());
    Add(C);  // never identified: nothing to synchronise
    // The walk reads link memory, so the modem and each identified device need scripted memory.
    for (int address : {Modem, A, B}) commands->Memory(address, address == Modem ? 1024 : 400);
    a.Remove();  // completes while the walk goes on
    // Clearing the calls means only the walk's own calls are counted.
    commands->calls.clear();
    Devices().SynchronizeAll();
    // Synchronising A during the walk completes its pending removal.
    EXPECT_FALSE(Devices().ContainsDevice(A));
    // B and the modem each read their links once. C was never identified, so it is skipped.
    EXPECT_EQ(1, commands->CountOf("ReadLinks", B));
    EXPECT_EQ(1, commands->CountOf("ReadLinks", Modem));
    EXPECT_EQ(0, commands->CountOf("ReadLinks", C));
}

TEST_F(DeviceListTest, RemoveAllSparesTheModem)
{
    // The identified A only becomes pending removal, while the unidentified B is removed at once.
    AddIdentified(A, SwitchIdentity());
    Add(B);
    Devices().RemoveAll();
    EXPECT_TRUE(Devices().Device(A).Removing());
    EXPECT_FALSE(Devices().ContainsDevice(B));
    EXPECT_TRUE(Devices().ContainsDevice(Modem));
}

TEST_F(DeviceListTest, DeviceThatJoinedOnItsOwnGetsItsChecksum)
{
    ZevraPropertyList engine;
    engine.Value("Device.ZevraEngineVersion", 2);
    commands->Answer(A, "Device.ZevraEngineVersion", engine);
    // AddDevice handles a device that the modem reports as joined on its own. The engine version
    // is not read inside this call.
    IZevraNetworkDevice& joined = network->AddDevice(A, SwitchIdentity());
    EXPECT_EQ("OnOffSwitch", joined.DeviceTypeInfo().name);
    EXPECT_EQ(0, commands->CountOf("Device.ZevraEngineVersion")) << "not from inside message dispatch";
    // The version is read on the next Update and turned into the checksum.
    network->Update();
    EXPECT_EQ(1, commands->CountOf("Device.ZevraEngineVersion"));
    EXPECT_EQ(1, Devices().Device(A).Properties().Value("Device.Checksum"));
    // A later Update does not read the version again.
    network->Update();
    EXPECT_EQ(1, commands->CountOf("Device.ZevraEngineVersion"));
}

TEST_F(DeviceListTest, ModemReportsAboutUnknownOrUnidentifiedDevicesAreOnlyLogged)
{
    // An identity that no template matches is logged, and the device is still added with an empty
    // type name.
    IZevraNetworkDevice& strange = network->AddDevice(A, ZevraDeviceIdentity(0x7F, 0, 0));
    EXPECT_TRUE(log.Contains("ERROR: Could not match device template for device 1A.2B.3C"));
    EXPECT_TRUE(strange.DeviceTypeInfo().name.empty());

    // Unlinking this device fails and is logged, but the device still leaves the list.
    network->UnlinkDevice(strange);
    EXPECT_TRUE(log.Contains("ERROR: Device 1A.2B.3C could not be unlinked."));
    EXPECT_FALSE(Devices().ContainsDevice(A));

    ZevraDevice& known = AddIdentified(B, SwitchIdentity());
    // The modem controls B on group 1, so unlinking B from the modem's report must also clear that
    // modem record.
    Devices().LinkDevices(Trx(), known, 1, 1, 0, 0, 1, 0, 0);
    network->UnlinkDevice(known);
    EXPECT_FALSE(Devices().ContainsDevice(B));
    EXPECT_FALSE(Trx().Links().Table().At(0).Pending() && !Trx().Links().At(0).Empty());
    EXPECT_TRUE(Trx().Links().Empty());
    // removed lists each address whose queued commands were dropped, in removal order.
    EXPECT_EQ((std::vector<int>{A, B}), commands->removed);
}
