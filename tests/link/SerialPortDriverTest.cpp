// The real serial driver on a pseudo-terminal whose far end plays the modem.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "common/Exception.h"
#include "dwserver/modem/ISerialPortNotify.h"
#include "dwserver/modem/SerialPortDriver.h"
#include "tests/link/PtyPeer.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;
using linktest::PtyPeer;

namespace {

// calls is atomic because the test reads it from its own thread.
class CountingNotify : public ISerialPortNotify {
public:
    void DataAvailable() override { ++calls; }
    std::atomic<int> calls{0};
};

// Drains once whatever the driver holds, as hex text; empty when nothing was there.
std::string ReadAll(SerialPortDriver& driver)
{
    ByteArray out;
    driver.ReadAll(out);
    return out.ToString();
}

// Reads until something came or the limit passed.
std::string ReadWithin(SerialPortDriver& driver, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string text;
    // Stops at the first non-empty read, so a reply that comes in pieces may be returned only in
    // part.
    while (text.empty() && std::chrono::steady_clock::now() < end) {
        text = ReadAll(driver);
        // The 5 ms sleep keeps the loop from spinning while the far end's bytes are in transit.
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return text;
}

template <typename Action>
std::chrono::milliseconds Timed(Action action)
{
    const auto start = std::chrono::steady_clock::now();
    action();
    // Wall time on the steady clock, truncated to whole milliseconds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}

TEST(SerialPortDriver, WrittenBytesReadBackReachReadAllOnce)
{
    PtyPeer peer(PtyPeer::Mode::Echo);
    SerialPortDriver driver;
    CountingNotify notify;
    driver.Open(peer.Path());
    driver.SetNotify(&notify);
    driver.Write(ByteArray("02 62 11"));
    // The peer echoes, so the written bytes come back; the empty second read shows they are handed
    // out only once.
    EXPECT_EQ("02 62 11", ReadAll(driver));
    EXPECT_EQ("", ReadAll(driver));
    EXPECT_GE(notify.calls, 1);
    EXPECT_EQ((std::vector<unsigned char>{0x02, 0x62, 0x11}), peer.Received());
    driver.Close();
}

TEST(SerialPortDriver, BytesTheModemSendsOnItsOwnArriveAndWakeTheListener)
{
    PtyPeer peer(PtyPeer::Mode::Echo);
    SerialPortDriver driver;
    CountingNotify notify;
    driver.Open(peer.Path());
    driver.SetNotify(&notify);
    // These arrive with no write before them, so the read polls for up to 5 s.
    peer.Send({0x02, 0x54, 0x02});
    EXPECT_EQ("02 54 02", ReadWithin(driver, std::chrono::seconds(5)));
    EXPECT_GE(notify.calls, 1);
    // Reset leaves nothing for the next read.
    driver.Reset();
    EXPECT_EQ("", ReadAll(driver));
}

TEST(SerialPortDriver, AWrongByteReadBackStopsTheWrite)
{
    LogCapture log;
    // The peer answers the second byte with 0x99 in place of 0x62.
    PtyPeer peer(PtyPeer::Mode::WrongSecondByte);
    SerialPortDriver driver;
    driver.Open(peer.Path());
    driver.Write(ByteArray("02 62 11"));
    EXPECT_EQ("02 99", ReadAll(driver));
    EXPECT_TRUE(log.Contains("SerialDriver: Byte write mismatch, was 99 and should have been 62")) << log.Text();
    // Give a third byte time to show up at the far end, if it had been written.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only 02 and 62 reached the peer, so 11 was never written after the mismatch; the 100 ms
    // sleep gives it time to show.
    EXPECT_EQ((std::vector<unsigned char>{0x02, 0x62}), peer.Received());
}

TEST(SerialPortDriver, ASilentModemFailsTheWriteWithinTheReadBackTimeout)
{
    LogCapture log;
    PtyPeer peer(PtyPeer::Mode::Silent);
    SerialPortDriver driver;
    driver.Open(peer.Path());
    const auto took = Timed([&] { driver.Write(ByteArray("02 62 11")); });
    // The write lasts at least the read-back time-out, less 50 ms of slack, and less than 2 s
    // beyond it.
    EXPECT_GE(took.count(), SerialPortDriver::CONSTANT_ReadBackTimeout - 50);
    EXPECT_LT(took.count(), SerialPortDriver::CONSTANT_ReadBackTimeout + 2000);
    EXPECT_TRUE(log.Contains("SerialDriver: No byte read back within 1000 ms after writing 02")) << log.Text();
    EXPECT_EQ("", ReadAll(driver));
    // The peer got 02 alone: no read-back, no further bytes.
    EXPECT_EQ((std::vector<unsigned char>{0x02}), peer.Received());
    EXPECT_LT(Timed([&] { driver.Close(); }).count(), 2000);
}

TEST(SerialPortDriver, AHungUpLineEndsReadingAndLaterWritesReturnAtOnce)
{
    PtyPeer peer(PtyPeer::Mode::Echo);
    SerialPortDriver driver;
    driver.Open(peer.Path());
    // Closing the master makes the driver's slave end see the line hang up.
    peer.HangUp();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The driver records the hang-up on its own; poll for its error for up to 5 s.
    while (driver.LastError().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(driver.LastError().empty());
    // Under 500 ms, well short of the read-back time-out, so the write does not wait for an
    // answer.
    EXPECT_LT(Timed([&] { driver.Write(ByteArray("02 62 11")); }).count(), 500);
    EXPECT_EQ("", ReadAll(driver));
    EXPECT_LT(Timed([&] { driver.Close(); }).count(), 500);
}

TEST(SerialPortDriver, AHungUpLineMarksThePortLostAndTellsTheListener)
{
    PtyPeer peer(PtyPeer::Mode::Echo);
    SerialPortDriver driver;
    CountingNotify notify;
    driver.Open(peer.Path());
    driver.SetNotify(&notify);
    EXPECT_FALSE(driver.Lost());
    peer.HangUp();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!driver.Lost() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(driver.Lost());
    // The listener is woken, so the loop finds the port gone without waiting for a time-out.
    EXPECT_GE(notify.calls.load(), 1);
    // The listener is detached before Close; Lost stays true afterwards.
    driver.SetNotify(nullptr);
    driver.Close();
    EXPECT_TRUE(driver.Lost());
}

TEST(SerialPortDriver, OpenRefusesAnEmptyNameAndReportsAMissingDevice)
{
    SerialPortDriver driver;
    try {
        driver.Open("");
        FAIL() << "opened an empty name";
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ("Argument value 'port' cannot be null.", e.Message());
    }
    const std::string missing = TestEnvironment::Dir() + "/no-such-tty";
    try {
        driver.Open(missing);
        FAIL() << "opened a missing device";
    } catch (const Exception& e) {
        // The message joins the open failure with the system's text for the missing file.
        EXPECT_EQ("Failed to open port '" + missing + "'. No such file or directory", e.Message());
    }
    driver.Close();
}
