// The modem's start-up check over the scripted command layer: the factory-reset
// branch is taken only for a link table that was read and found empty, in the order
// the hub's scripts and the modem expect; shell commands go to a recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/CommandRunner.h"
#include "dwserver/network/TrxStartupCheck.h"
#include "tests/network/NetworkFixture.h"

using namespace Zevra;

namespace {
const std::string ResetScript = "sh /home/ubuntu/dwserver/trxreset.sh";
const std::string Reboot = "sudo reboot";
const std::string InitScript = "./initdw.sh";
const std::vector<std::string> ResetCommands = {ResetScript, Reboot, InitScript};

// The shipped definition without the modem's "RingRing"; the path.
std::string ConfigWithoutRingRing()
{
    std::string text = TestEnvironment::ReadText(ShippedConfigPath());
    const size_t begin = text.find("<TrxCommand Name=\"RingRing\">");
    const std::string end = "</TrxCommand>";
    text.erase(begin, text.find(end, begin) + end.size() - begin);
    TestEnvironment::WriteText("no-ringring.xml", text);
    return "no-ringring.xml";
}

int Count(const std::vector<std::string>& list, const std::string& entry)
{
    return static_cast<int>(std::count(list.begin(), list.end(), entry));
}

// A connected hub without a modem whose shell commands are recorded; every modem
// command notes how many shell commands ran before it.
struct StartupHub {
    explicit StartupHub(const std::string& config = ShippedConfigPath()) : hub(config)
    {
        hub.Connect();
        previous = CommandRunner::Install(recorder);
        hub.commands->fail = [this](const ScriptedCommandLayer::Call& call) {
            order.push_back(call.command + " after " + std::to_string(recorder->Commands().size()));
            return failing == call.command;
        };
    }
    ~StartupHub() { CommandRunner::Install(previous); }

    void Run() { TrxStartupCheck(hub.Trx()).Run(); }
    FakeLinkMemory& ModemMemory() { return hub.commands->Memory(Modem, hub.Trx().Links().Size()); }
    int ModemCount(const std::string& command) const { return hub.commands->CountOf(command, Modem); }

    LogCapture log;
    ScriptedNetwork hub;
    std::shared_ptr<RecordingCommandRunner> recorder = std::make_shared<RecordingCommandRunner>();
    std::shared_ptr<ICommandRunner> previous;
    std::vector<std::string> order;
    std::string failing;  // the modem command that fails on the line
};
}

TEST(TrxStartupCheckTest, EmptyTableTakesTheResetBranchOnce)
{
    StartupHub start;
    FakeLinkMemory& memory = start.ModemMemory();
    start.Run();

    EXPECT_EQ(ResetCommands, start.recorder->Commands());
    const FakeLinkMemory::Record responder{0xA2, 1, 0x0000FF, 0, 0, 0};
    EXPECT_TRUE(memory.records[0] == responder) << "the responder link 00.00.FF, group 1, was written to the modem";
    EXPECT_EQ(0, memory.records[1].flags) << "and nothing else";
    EXPECT_TRUE(start.hub.Trx().Links().Synchronized());
    EXPECT_EQ(1, start.hub.Trx().Links().Count());

    // The reset script runs before the link is written; the modem rings before the reboot.
    EXPECT_EQ(1, Count(start.order, "WriteLink after 1"));
    EXPECT_EQ(1, Count(start.order, "RingRing after 1"));
    EXPECT_EQ(1, start.ModemCount("RingRing"));
    const std::string text = start.log.Text();
    const size_t reset = text.find("The TRX has been factory reset, notify listeners and perform KITserver duties");
    const size_t resync = text.find("Re-Sync");
    const size_t rebooting = text.find("Rebooting");
    ASSERT_NE(std::string::npos, rebooting) << text;
    EXPECT_TRUE(reset < resync && resync < rebooting) << text;
    EXPECT_FALSE(start.log.Contains("has not been factory reset"));
    EXPECT_FALSE(start.log.Contains("ERROR")) << text;

    // The next start finds the link this one wrote.
    start.Run();
    EXPECT_EQ(1, Count(start.recorder->Commands(), ResetScript));
    EXPECT_EQ(1, Count(start.recorder->Commands(), Reboot));
    EXPECT_EQ(1, start.ModemCount("WriteLink"));
    EXPECT_EQ(1, start.log.Count("The TRX has been factory reset"));
    EXPECT_EQ(1, start.log.Count("The TRX has not been factory reset, proceed normally"));
}

TEST(TrxStartupCheckTest, TableNotKnownToBeEmptyIsLeftAlone)
{
    struct Case {
        const char* name;
        int records;          // links in the modem's memory
        const char* failing;  // the modem command that fails on the line
        const char* error;    // the error line logged, or ""
    } cases[] = {
        {"a table with links", 2, "", ""},
        {"a read that fails", 0, "ReadLinks",
         "ERROR: The TRX link table could not be read: Device 11.22.33 command 'ReadLinks' failed."},
        {"a change counter that cannot be read", 0, "GetLinkDelta",
         "ERROR: The TRX link table could not be read: Device 11.22.33 command 'GetLinkDelta' failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartupHub start;
        FakeLinkMemory& memory = start.ModemMemory();
        for (int i = 0; i < c.records; ++i) memory.Set(i, 0xA2, 0x1A2B3C + i, 1, 0xFF, 0, 0);
        start.failing = c.failing;

        start.Run();

        EXPECT_EQ(std::vector<std::string>{InitScript}, start.recorder->Commands());
        EXPECT_EQ(0, start.ModemCount("WriteLink") + start.ModemCount("RingRing"));
        EXPECT_TRUE(start.log.Contains("The TRX has not been factory reset, proceed normally"));
        EXPECT_FALSE(start.log.Contains("The TRX has been factory reset"));
        if (*c.error) {
            EXPECT_TRUE(start.log.Contains(c.error)) << start.log.Text();
        }
        EXPECT_EQ(c.records, start.hub.Trx().Links().Count());
    }
}

TEST(TrxStartupCheckTest, ResetBranchGoesOnPastModemTrouble)
{
    struct Case {
        const char* name;
        bool ringRingDefined;
        const char* failing;  // the modem command that fails on the line
        const char* error;    // the line logged, or "" for none beyond the branch's own
    } cases[] = {
        {"the link cannot be written", true, "WriteLink",
         "ERROR: The TRX link table could not be written: Device 11.22.33 command 'WriteLink' failed."},
        {"the modem stays silent to the ring", true, "RingRing", ""},
        {"the definition has no ring", false, "", "Error executing RingRing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartupHub start(c.ringRingDefined ? ShippedConfigPath() : ConfigWithoutRingRing());
        start.ModemMemory();
        start.failing = c.failing;

        start.Run();

        EXPECT_EQ(ResetCommands, start.recorder->Commands()) << "the reboot follows regardless";
        EXPECT_TRUE(start.log.Contains("Rebooting"));
        if (*c.error) {
            EXPECT_TRUE(start.log.Contains(c.error)) << start.log.Text();
        } else {
            EXPECT_FALSE(start.log.Contains("Error executing RingRing")) << "a failure on the line is no error here";
        }
        EXPECT_EQ(c.ringRingDefined ? 1 : 0, start.ModemCount("RingRing"));
    }
}

TEST(TrxStartupCheckTest, FailingStartupScriptIsLoggedWithItsStatus)
{
    StartupHub start;
    start.ModemMemory().Set(0, 0xA2, 0x1A2B3C, 1, 0xFF, 0, 0);
    start.recorder->SetResult(256, "");
    start.Run();
    EXPECT_TRUE(start.log.Contains("ERROR: Failed to execute initdw.sh, exited with code 256."));

    start.recorder->SetResult(0, "");
    start.Run();
    EXPECT_EQ(1, start.log.Count("Failed to execute initdw.sh"));
    EXPECT_EQ(2, Count(start.recorder->Commands(), InitScript));
}
