// The exchange log in the playback file format of the hub's test driver.
#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "sim/PlaybackLog.h"
#include "tests/support/TestEnvironment.h"

using namespace simtest;

namespace {
// Plays the part of the line session: every byte written is shown to the log.
class LoggedDriver : public Driver {
public:
    // The log watches the serial side from the start, before any byte is written; it is held by
    // reference, so each test keeps the log alive for as long as the driver.
    explicit LoggedDriver(PlaybackLog& log) : log_(log) { simulator.Serial().SetObserver(&log); }

    void Send(const std::string& hex)
    {
        // Each byte goes through Write on its own, and whatever the serial side answers at once is
        // handed to the log with an empty origin.
        for (std::uint8_t byte : Hex(hex)) log_.Sent(Write({byte}), std::string());
        // Then every queued message is drained to the log with its origin; Send with empty text
        // writes nothing and only drains.
        while (simulator.Output().HasMessage()) {
            const OutputChunk chunk = simulator.Output().PopMessage();
            log_.Sent(chunk.bytes, chunk.origin);
        }
    }

private:
    PlaybackLog& log_;
};
}

TEST(PlaybackLogTest, WritesEachCommandWithEverythingAnsweredToIt)
{
    TestEnvironment::FreshDirectory directory;
    {
        PlaybackLog log("exchange.txt");
        LoggedDriver driver(log);
        driver.Send("02 60");
        driver.Send("02 62 1A 2B 3C 0F 11 FF");
        driver.simulator.Press(driver.Device("1A.2B.3C"), 1, 0x13);
        // Drains what the press queued; the expected text still puts the press, under its own ID
        // line, after the exchange of the command sent next.
        driver.Send("");
        driver.Send("02 75 3F F8");
        // Closing here ends the log inside the block, before ReadText reads the file; the other
        // tests leave the log open until their block ends.
        log.Close();
    }
    EXPECT_EQ(TestEnvironment::ReadText("exchange.txt"),
              "# trxsim exchange log: TX is what the hub wrote, RX what the modem answered\n"
              "TX: 02 60\n"
              "RX: 02 60 11 22 33 03 15 9B 06\n"
              "TX: 02 62 1A 2B 3C 0F 11 FF\n"
              "RX: 02 62 1A 2B 3C 0F 11 FF 06 02 50 1A 2B 3C 11 22 33 2B 11 FF\n"
              "TX: 02 75 3F F8\n"
              "RX: 02 75 3F F8 06 02 59 3F F8 E2 01 1A 2B 3C 01 00 00\n"
              "ID: press 1A.2B.3C button 1 off\n"
              "RX: 02 50 1A 2B 3C 00 00 01 CB 13 00 02 50 1A 2B 3C 11 22 33 4B 13 01 02 50 1A 2B 3C 00 00 01 CB 06 13\n");
}

// The hub writes a refused command again; the log shows both tries with the whole
// command, so that a replay meets the refusal first and the answer next.
TEST(PlaybackLogTest, BusyRefusalIsLoggedWithTheCommandWrittenAgain)
{
    TestEnvironment::FreshDirectory directory;
    {
        PlaybackLog log("busy.txt");
        LoggedDriver driver(log);
        driver.simulator.Faults().Add(Fault(FaultKind::Busy));
        driver.Send("02");
        // The clock moves on by HostLink::DiscardGap between the refused start byte and the second
        // try, and the expected text still shows both tries as the whole 02 77.
        driver.now += HostLink::DiscardGap;
        driver.Send("02 77");
    }
    EXPECT_EQ(TestEnvironment::ReadText("busy.txt"),
              "# trxsim exchange log: TX is what the hub wrote, RX what the modem answered\n"
              "TX: 02 77\n"
              "RX: 15\n"
              "TX: 02 77\n"
              "RX: 02 77 06\n");
}

TEST(PlaybackLogTest, RepeatedEventsGetTheirOwnNames)
{
    TestEnvironment::FreshDirectory directory;
    {
        PlaybackLog log("events.txt");
        LoggedDriver driver(log);
        driver.simulator.ModemButton(0x02);
        // The same button twice: the expected text gives the second event a (2) suffix, and both
        // carry the same RX bytes.
        driver.simulator.ModemButton(0x02);
        driver.Send("");
    }
    const std::string text = TestEnvironment::ReadText("events.txt");
    EXPECT_NE(text.find("ID: modem button 02\nRX: 02 54 02\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ID: modem button 02 (2)\nRX: 02 54 02\n"), std::string::npos) << text;
}
