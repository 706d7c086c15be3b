// The modem link and the command layer through the real serial driver against trxsim,
// the simulated modem, on a pseudo-terminal: negotiation, commands and their replies,
// the modem's link table, a button press, and each fault the simulator can play.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/link/TestNetwork.h"
#include "tests/support/TrxsimProcess.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;
using namespace linktest;

namespace {

constexpr int Porch = 0x1A2B3C;
constexpr int Dimmer = 0x2A1002;

class TrxSim : public testing::Test {
protected:
    void SetUp() override
    {
        network.Known(TestNetwork::CONSTANT_Trx, TrxIdentity());
        network.Known(Porch, SwitchIdentity());
        network.Known(Dimmer, DimmerIdentity());
        network.Messenger().Initialize(sim.Connection());
    }

    FakeDevice& Trx() { return network.Device(TestNetwork::CONSTANT_Trx); }
    FakeDevice& Light() { return network.Device(Porch); }

    // Runs a command, and the link with it, until it has ended or the limit has passed.
    ZevraCommandTarget& Run(FakeDevice& device, const std::string& name, const ZevraPropertyList& input = ZevraPropertyList(),
                            std::chrono::seconds limit = std::chrono::seconds(30))
    {
        ZevraCommandTarget& target = network.Enqueue(device, name, input);
        auto handle = network.lastHandle;
        Pump([&] { return handle->Complete(); }, limit);
        EXPECT_TRUE(handle->Complete()) << name << " did not end within " << limit.count() << " s";
        return target;
    }

    // Runs the link until the condition holds or the limit has passed.
    template <typename Condition>
    bool Pump(Condition done, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            network.CommandQueue().Update();
            if (!done()) network.CommandQueue().WaitForData(5);
        }
        return done();
    }

    // The on-level trxsim holds for a device.
    int SimLevel(const std::string& device)
    {
        return static_cast<int>(sim.Get("/device?device=" + device)->as_object().get_number("level"));
    }

    // Faults, then a plain command that must still work.
    void Fault(const std::string& query) { sim.Post("/fault?" + query); }
    void StillWorks()
    {
        sim.Delete("/fault");
        ZevraCommandTarget& status = Run(Light(), "StatusRequest");
        EXPECT_FALSE(status.Failed());
        EXPECT_TRUE(status.Output().ContainsKey("OnLevel"));
    }

    TrxsimProcess sim;
    LogCapture log;
    TestNetwork network;
};

ZevraPropertyList Input(const char* key, int value)
{
    ZevraPropertyList input;
    input.Value(key, value);
    return input;
}

}

TEST_F(TrxSim, NegotiatesAndStartsTheModem)
{
    EXPECT_EQ(0x112233, network.Messenger().TrxProperties().Value("FromAddress"));
    EXPECT_EQ(0x03, network.Messenger().TrxProperties().Value("DevCat"));
    ZevraCommandTarget& startup = Run(Trx(), "Startup");
    EXPECT_FALSE(startup.Failed());
    EXPECT_EQ(5, startup.Output().Value("LinkDelta"));
}

TEST_F(TrxSim, IdentifiesSwitchesAndQueriesADevice)
{
    ZevraCommandTarget& id = Run(Light(), "IDRequest");
    EXPECT_FALSE(id.Failed());
    EXPECT_EQ(0x02, id.Output().Value("DevCat"));
    EXPECT_EQ(0x2A, id.Output().Value("SubCat"));
    EXPECT_EQ(0x45, id.Output().Value("FirmwareVersion"));

    ZevraCommandTarget& on = Run(Light(), "On");
    EXPECT_FALSE(on.Failed());
    EXPECT_EQ(0xFF, on.Output().Value("OnLevel"));
    EXPECT_EQ(255, SimLevel("1A.2B.3C"));

    ZevraCommandTarget& dim = Run(network.Device(Dimmer), "On", Input("OnLevel", 0x80));
    EXPECT_EQ(0x80, dim.Output().Value("OnLevel"));
    EXPECT_EQ(0x80, SimLevel("2A.10.02"));

    Run(Light(), "Off");
    ZevraCommandTarget& status = Run(Light(), "StatusRequest");
    EXPECT_EQ(0, status.Output().Value("OnLevel"));
    EXPECT_EQ(0, SimLevel("1A.2B.3C"));
}

TEST_F(TrxSim, ReadsTheModemsLinkTable)
{
    ZevraCommandTarget& links = Run(Trx(), "ReadLinks", Input("LinkIndex", -1));
    EXPECT_FALSE(links.Failed());
    // 24 records in use, then the first never used.
    ASSERT_EQ(25, links.MessageOutput().Count());
    EXPECT_EQ(Porch, links.MessageOutput()[0].Value("LinkAddress"));
    EXPECT_EQ(1, links.MessageOutput()[0].Value("LinkRecordFlags.Controller"));
    EXPECT_EQ(0, links.MessageOutput()[1].Value("LinkRecordFlags.Controller"));
    EXPECT_EQ(0, links.MessageOutput()[24].Value("LinkRecordFlags.Used"));
}

TEST_F(TrxSim, ReceivesAButtonPressAsUnsolicitedMessages)
{
    sim.Post("/press?device=1A.2B.3C&button=1&action=on");
    auto seen = [this](const std::string& name) {
        for (const SeenMessage& message : Light().messages)
            if (message.message == name) return true;
        return false;
    };
    EXPECT_TRUE(Pump([&] { return seen("OnBroadcast") && seen("OnSuccessBroadcast"); }, std::chrono::seconds(10)));
    EXPECT_EQ("", Light().messages.front().command);
    EXPECT_EQ(1, Light().messages.front().properties.Value("LinkGroup"));
}

TEST_F(TrxSim, SurvivesABusyModem)
{
    Fault("kind=busy&count=2");
    EXPECT_FALSE(Run(Light(), "On").Failed());
    EXPECT_TRUE(log.Contains("TRX busy"));
    StillWorks();
}

TEST_F(TrxSim, SurvivesRefusals)
{
    // A device command is written again; a modem command fails and is not.
    Fault("kind=refuse&count=1");
    EXPECT_FALSE(Run(Light(), "On").Failed());
    Fault("kind=refuse&count=1");
    EXPECT_TRUE(Run(Trx(), "CancelLinking").Failed());
    StillWorks();
}

TEST_F(TrxSim, SurvivesALostEchoByte)
{
    Fault("kind=drop-echo&count=1");
    Run(Light(), "On");
    EXPECT_TRUE(log.Contains("SerialDriver: Byte write mismatch"));
    StillWorks();
}

TEST_F(TrxSim, SurvivesALostStatusByte)
{
    Fault("kind=drop-status&count=1");
    ZevraCommandTarget& on = Run(Light(), "On");
    EXPECT_TRUE(on.Failed());
    EXPECT_EQ(1, log.Count("TX: 02 62 1A 2B 3C 0F 11 FF\n"));
    EXPECT_FALSE(log.Contains("TX: 02 62 1A 2B 3C 0F 11 FF - RETRY"));
    StillWorks();
}

TEST_F(TrxSim, SurvivesNoiseAndSplitMessages)
{
    Fault("kind=garbage&count=3");
    EXPECT_FALSE(Run(Light(), "On").Failed());
    EXPECT_TRUE(log.Contains("WARNING: Skipping 2 bytes: 11 22 [02]"));
    Fault("kind=split&count=3&pause=5");
    EXPECT_FALSE(Run(Trx(), "ReadLinks", Input("LinkIndex", -1)).Failed());
    StillWorks();
}

TEST_F(TrxSim, SurvivesADeviceNak)
{
    Fault("kind=nak&device=1A.2B.3C&code=FD");
    ZevraCommandTarget& on = Run(Light(), "On");
    EXPECT_TRUE(on.Failed());
    EXPECT_TRUE(log.Contains("WARNING: Device NAK detected, error=FD (Invalid checksum)"));
    StillWorks();
}

TEST_F(TrxSim, SurvivesASilentDevice)
{
    // The time-out path of the default timings, without their ten-second waits;
    // trxsim answers at once, so half a second still tells silence from an answer.
    network.timings.messageTimeout = 500;
    Fault("kind=silent&device=1A.2B.3C&count=5");
    ZevraCommandTarget& on = Run(Light(), "On");
    EXPECT_TRUE(on.Failed());
    EXPECT_TRUE(log.Contains("RETRY 1 of 1"));
    EXPECT_TRUE(log.Contains("ERROR: COMMAND 'On' message 1 of 1"));
    StillWorks();
}
