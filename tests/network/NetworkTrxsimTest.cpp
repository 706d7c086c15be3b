// The network over the real command layer and serial driver, against the simulated
// modem: connecting, the modem's start-up check, raw test messages and the modem's
// own linking reports.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/json/json.h"
#include "dwserver/network/GroupManager.h"
#include "dwserver/network/ZevraDeviceList.h"
#include "dwserver/network/ZevraNetwork.h"
#include "tests/network/TrxsimSupport.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;

namespace {
// Addresses present in the simulated house that SmallHouse builds.
const int Modem = 0x112233;
const int Switch = 0x1A2B3C;
const int Dimmer = 0x2A1002;

class NetworkTrxsimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TrxsimProcess::Available()) GTEST_SKIP() << "trxsim is not built";
    }

    // The simulator is returned to the caller, which must keep it while the network talks to it.
    std::unique_ptr<TrxsimProcess> Start(const std::string& house = SmallHouse())
    {
        auto sim = std::make_unique<TrxsimProcess>(house);
        network->LoadConfig(ShippedConfigPath());
        network->Connect(sim->Connection());
        return sim;
    }

    // Reads the device's current level from the simulator's JSON state instead of asking the
    // network.
    int Level(TrxsimProcess& sim, int address)
    {
        return static_cast<int>(sim.Get("/device?device=" + ZevraUtilities::FormatAddress(address))->as_object().get_number("level"));
    }

    // The concrete network: the tests reach its diagnostics too.
    std::shared_ptr<ZevraNetwork> network = std::make_shared<ZevraNetwork>();
};
}

TEST_F(NetworkTrxsimTest, ConnectingFindsTheModemAndItsTable)
{
    auto sim = Start();
    // Right after connecting, the list holds only the modem.
    EXPECT_EQ(1, network->Devices().Count());
    IZevraDevice& trx = network->TrxDevice();
    EXPECT_EQ(Modem, trx.Address());
    EXPECT_EQ("Trx", trx.DeviceTypeName());
    EXPECT_FALSE(network->IsUsingTestDriver());

    // Connecting alone does not read the table. The explicit Synchronize reads the two records and
    // makes the hub copy match the memory.
    trx.Synchronize();
    EXPECT_TRUE(trx.Links().Synchronized());
    EXPECT_EQ(2, trx.Links().Count());
    EXPECT_EQ(SimRecords(*sim, Modem), HubRecords(trx));
    EXPECT_EQ(5, trx.Links().LinkDelta());
}

// The house is built with the modem's table empty. A refused read must throw and leave the table
// unsynchronised, so it cannot be mistaken for an empty table.
TEST_F(NetworkTrxsimTest, StartupCheckTellsAnEmptyTableFromAFailedRead)
{
    auto sim = Start(SmallHouse(false));
    IZevraDevice& trx = network->TrxDevice();
    sim->Post("/fault?kind=refuse&count=1");
    EXPECT_THROW(trx.Synchronize(), InvalidOperationException);
    EXPECT_FALSE(trx.Links().Synchronized()) << "a failed read is no factory reset";
    sim->Delete("/fault");

    trx.Synchronize();
    EXPECT_TRUE(trx.Links().Synchronized());
    EXPECT_EQ(0, trx.Links().Count()) << "read and really empty";

    // What the start-up does after a factory reset.
    trx.Links().SetResponderLink(0x0000FF, 1, 0, 0, 0);
    trx.Synchronize();
    EXPECT_EQ((std::vector<std::string>{"A2 01 00.00.FF 00 00 00"}), SimRecords(*sim, Modem));
    network->Device(trx.Address()).Command("RingRing");
}

TEST_F(NetworkTrxsimTest, TestMessagesGoOutWithOrWithoutTheirStartByte)
{
    auto sim = Start();
    // The same command is sent with the leading 02 and without it. Both reach the switch: the
    // level goes to 0xFF and then back to 0.
    network->SendTestMessage("02 62 1A 2B 3C 0F 11 FF");
    EXPECT_TRUE(PumpUntil(*network, [&] { return Level(*sim, Switch) == 0xFF; }));
    network->SendTestMessage("62 1A 2B 3C 0F 13 00");
    EXPECT_TRUE(PumpUntil(*network, [&] { return Level(*sim, Switch) == 0; }));
    // The response text holds the bytes without spaces, and ClearResponse empties it.
    EXPECT_NE(std::string::npos, network->Response().find("621A2B3C0F1300")) << network->Response();
    network->ClearResponse();
    EXPECT_EQ("", network->Response());
}

TEST_F(NetworkTrxsimTest, DeviceThatJoinsOnItsOwnIsAddedIdentifiedAndGetsItsChecksum)
{
    auto sim = Start();
    network->SendTestMessage("64 01 01");  // the modem waits to link, outside any command
    // A predicate that is always false makes this a fixed wait, so the modem is waiting to link
    // before the button press is posted.
    PumpUntil(*network, [] { return false; }, 100);
    sim->Post("/link?device=2A.10.02&group=1");
    EXPECT_TRUE(PumpUntil(*network, [&] {
        return network->Devices().ContainsDevice(Dimmer) && network->Device(Dimmer).Properties().ContainsKey("Device.Checksum");
    }));
    IZevraDevice& dimmer = network->Device(Dimmer);
    EXPECT_EQ("Dimmer", dimmer.DeviceTypeName());
    // The joining device was identified as a Dimmer and given a checksum of 1. Reading its table
    // afterwards needs that checksum.
    EXPECT_EQ(1, dimmer.Properties().Value("Device.Checksum"));

    // Its checksum commands now work: the table reads back.
    dimmer.Synchronize();
    EXPECT_EQ(SimRecords(*sim, Dimmer), HubRecords(dimmer));
    EXPECT_EQ(1, dimmer.Links().Count());
}

TEST_F(NetworkTrxsimTest, LinkTrxLinksADeviceWithTheModemOnBothSides)
{
    auto sim = Start();
    network->TrxDevice().Synchronize();
    IZevraDevice& keypad = network->Devices().AddDevice(0x2A1003);
    // The modem's table was read first so that LinkTrx can write to both sides against known
    // copies.
    network->Devices().LinkTrx(keypad, true);
    EXPECT_EQ("DimmerKeypad", keypad.DeviceTypeName());
    EXPECT_EQ(9, keypad.Links().Count()) << "eight groups to the modem and the link the joining made";
    EXPECT_EQ(SimRecords(*sim, 0x2A1003), HubRecords(keypad));
    EXPECT_EQ(SimRecords(*sim, Modem), HubRecords(network->TrxDevice()));
}

// Runs without a simulator. Every call that needs a connection throws while unconnected, and
// closing an unconnected network logs nothing.
TEST(NetworkStateTest, ConnectionStateRules)
{
    auto network = std::make_shared<ZevraNetwork>();
    LogCapture log;
    network->Close();
    EXPECT_EQ("", log.Text()) << "closing a network that never connected does nothing";
    try {
        network->SetTestResponse("x");
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Network is in an unconnected state.", e.Message());
    }
    EXPECT_THROW(network->SendTestMessage("02 60"), InvalidOperationException);
    EXPECT_THROW(network->IsUsingTestDriver(), InvalidOperationException);

    network->LoadConfig(ShippedConfigPath());
    // A missing tty fails in some way. /dev/null opens but gives no modem, and that failure must
    // be an InvalidOperationException with the generic state message.
    EXPECT_ANY_THROW(network->Connect("serial:" + TestEnvironment::Dir() + "/no-such-tty"));
    try {
        network->Connect("serial:/dev/null");
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Operation is not valid due to the current state of the object.", e.Message());
    }
    // Update and Close still work after the failed connections, and Close logs the disconnect.
    network->Update();  // the service loop goes on without a modem
    network->Close();
    EXPECT_TRUE(log.Contains("Disconnecting..."));
}

TEST_F(NetworkTrxsimTest, GroupCreatedWithSynchronisationSwitchesItsMembers)
{
    auto sim = Start();
    IZevraDevice& trx = network->TrxDevice();
    trx.Synchronize();
    for (int address : {Switch, Dimmer}) {
        IZevraDevice& device = network->Devices().AddDevice(address);
        device.SetCategory(address == Switch ? ZevraDeviceIdentity(0x02, 0x2A, 0x45) : ZevraDeviceIdentity(0x01, 0x20, 0x45));
        dynamic_cast<ZevraDevice&>(device).SetChecksum();
        device.Synchronize();
    }
    GroupManager groups(*network);
    // The second member's data1 of 128 becomes the dimmer's on level, which is why 0x80 is
    // expected below. The switch gives no data1 and goes to 0xFF.
    const int group = groups.CreateGroup(
        *std::dynamic_pointer_cast<json_object_node>(json_load(R"({"members": [{"device": "1A.2B.3C"}, {"device": "2A.10.02", "data1": 128}]})")),
        true);
    for (int address : {Modem, Switch, Dimmer}) {
        EXPECT_EQ(SimRecords(*sim, address), HubRecords(network->Device(address))) << address;
        EXPECT_FALSE(network->Device(address).Links().Pending());
    }

    ZevraPropertyList input;
    input.Value("LinkGroup", group);
    trx.Command("GroupOn", input);
    EXPECT_TRUE(PumpUntil(*network, [&] { return Level(*sim, Switch) == 0xFF && Level(*sim, Dimmer) == 0x80; }));

    // Deleting with synchronisation removes the links from the devices too. After switching both
    // off, GroupOn must leave them at 0 for the fixed wait.
    groups.DeleteGroup(group, true);
    network->Device(Switch).Command("Off");
    network->Device(Dimmer).Command("Off");
    trx.Command("GroupOn", input);
    PumpUntil(*network, [] { return false; }, 200);
    EXPECT_EQ(0, Level(*sim, Switch)) << "the deleted group reaches nobody";
    EXPECT_EQ(0, Level(*sim, Dimmer));
}
