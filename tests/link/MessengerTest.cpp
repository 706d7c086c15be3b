// The messenger: what it does with echoes and with messages no command claims.
#include "tests/link/LinkFixture.h"

#include "common/Exception.h"

using namespace Zevra;
using namespace linktest;

namespace {

// Checks how the messenger turns raw frames from the scripted port into deliveries, device
// additions and removals, warnings and discards. Receive queues hex bytes on the port and then
// settles the link, so every assertion sees the state after all waiting frames were framed,
// delivered or discarded. Most tests feed one or two whole frames and check which fake device saw
// which named message, with which properties, and what the log says. The rest call Send and
// CheckDeviceNak directly.
class Messenger : public LinkFixture {
protected:
    void Receive(const std::string& hex)
    {
        port->Arrive(hex);
        Settle();
    }
};

}

// Neither definition offers a usable GetTrxInfo: the first has none at all, and the second has one
// without Response="Echo". Initialize must reject both with the same message.
TEST(MessengerSetup, NeedsTheModemInformationEchoTemplate)
{
    const char* definitions[] = {
        R"(<Config Version="1"><ReceiveTemplate Name="Beep" MessageId="77" Response="Echo" Template="" /></Config>)",
        R"(<Config Version="1"><ReceiveTemplate Name="GetTrxInfo" MessageId="60" Template="?? ?? ?? ?? ?? ??" /></Config>)",
    };
    for (const char* definition : definitions) {
        const std::string path = TestEnvironment::Dir() + "/fixture.xml";
        TestEnvironment::WriteText(path, definition);
        TestNetwork network(path);
        auto port = std::make_shared<ScriptedPort>(std::make_shared<ManualClock>(boost::posix_time::ptime()));
        try {
            network.Messenger().Initialize(port, "ttyTEST");
            ADD_FAILURE() << "initialized with " << definition;
        } catch (const InvalidOperationException& e) {
            EXPECT_EQ("Failed to initialize messenger, could not find 'GetTrxInfo' receive template.", e.Message());
        }
        // The port was never opened, so the template check runs before the port is touched.
        EXPECT_EQ("", port->opened);
    }
}

TEST_F(Messenger, DeliversAMessageToTheDeviceThatSentIt)
{
    // A frame from the switch outside any command carries no command name and instance 0.
    Receive("02 50 1A 2B 3C 00 00 01 CB 11 00");
    ASSERT_EQ(1u, Light().messages.size());
    const SeenMessage& seen = Light().messages[0];
    EXPECT_EQ("", seen.command);
    EXPECT_EQ(0, seen.instance);
    EXPECT_EQ("OnBroadcast", seen.message);
    EXPECT_EQ(1, seen.properties.Value("LinkGroup"));
    // The stored bytes and the logged bytes both start after the leading 02 of the frame.
    EXPECT_EQ("501A2B3C000001CB1100", seen.bytes);
    EXPECT_TRUE(log.Contains("RECEIVE TEMPLATE 'OnBroadcast' MATCHED: 50 1A 2B 3C 00 00 01 CB 11 00 ...\n"));
}

TEST_F(Messenger, MessagesOfTheModemItselfGoToTheModemDevice)
{
    Receive("02 54 02");
    ASSERT_EQ(1u, Trx().messages.size());
    EXPECT_EQ("TrxButtonEvent", Trx().messages[0].message);
    EXPECT_EQ(2, Trx().messages[0].properties.Value("ButtonEvent"));
}

TEST_F(Messenger, AnUnknownSenderIsDroppedAndTheNextMessageStillArrives)
{
    // Two frames arrive in one read. The first, from an unknown sender, is dropped without adding
    // a device, and parsing resumes at the second.
    Receive("02 50 2A 10 01 00 00 01 CB 11 00 02 50 1A 2B 3C 00 00 01 CB 13 00");
    EXPECT_TRUE(log.Contains("WARNING: Unknown device 2A.10.01"));
    EXPECT_TRUE(network.added.empty());
    ASSERT_EQ(1u, Light().messages.size());
    EXPECT_EQ("OffBroadcast", Light().messages[0].message);
}

TEST_F(Messenger, ALinkingReportAddsTheDeviceIdentifiedFromIt)
{
    // The sender was unknown before this report. The messenger adds it with the type identified
    // from the report and then delivers the report to the new device.
    Receive("02 53 01 01 2A 10 01 02 09 41");
    EXPECT_TRUE(log.Contains("Adding device 2A.10.01"));
    EXPECT_EQ(std::vector<int>{0x2A1001}, network.added);
    FakeDevice& added = network.Device(0x2A1001);
    EXPECT_EQ("OnOffPlugIn", added.DeviceTypeInfo().name);
    ASSERT_EQ(1u, added.messages.size());
    EXPECT_EQ("AllLinkingCompleted", added.messages[0].message);
}

TEST_F(Messenger, AnUnlinkingReportRemovesTheDeviceAfterItSawTheMessage)
{
    // The removal ends with the switch gone from the network's lookup.
    Receive("02 53 FF 01 1A 2B 3C 02 2A 45");
    EXPECT_TRUE(log.Contains("Un-linking device 1A.2B.3C"));
    EXPECT_EQ(std::vector<int>{Switch}, network.unlinked);
    EXPECT_EQ(nullptr, network.FindDevice(Switch));
}

TEST_F(Messenger, AnAcknowledgementNoCommandAwaitedIsLoggedAndConsumed)
{
    // An acknowledgement that no command waits for is logged and consumed, including its NAK
    // warning, instead of being delivered or discarded as unparsed bytes.
    Receive("02 50 1A 2B 3C 11 22 33 AB 11 FD");
    EXPECT_TRUE(log.Contains("ACK: 50 1A 2B 3C 11 22 33 AB 11 FD ..."));
    EXPECT_TRUE(log.Contains("WARNING: Device NAK detected, error=FD (Invalid checksum)"));
    EXPECT_TRUE(Light().messages.empty());
    EXPECT_FALSE(log.Contains("Discarding"));
}

TEST_F(Messenger, DeviceNakCodesAreExplained)
{
    // code is the Cmd2 value, answer is what CheckDeviceNak must return, and text is the
    // explanation expected in the warning.
    struct Case {
        int code;
        int answer;
        const char* text;
    } cases[] = {{0xFB, 251, "Invalid command"},        {0xFC, 252, "Link enumeration aborted"},
                 {0xFD, 253, "Invalid checksum"},       {0xFE, 254, "No load detected"},
                 {0xFF, 255, "Responder not linked to sender"}, {0x10, 1, "Unknown error code"}};
    for (const Case& c : cases) {
        ZevraPropertyList nak;
        nak.Value("MessageFlags.Ack", 1);
        nak.Value("MessageFlags.Broadcast", 1);
        nak.Value("Cmd2", c.code);
        // Known codes come back as their own value, for example 0xFD gives 253. An unlisted code
        // such as 0x10 gives 1 and the generic text.
        EXPECT_EQ(c.answer, network.Messenger().CheckDeviceNak(nak));
        char line[80];
        // %02X prints the code as two upper-case hex digits, matching the log, for example 0x10 as
        // 10.
        std::snprintf(line, sizeof line, "WARNING: Device NAK detected, error=%02X (%s)", c.code, c.text);
        EXPECT_TRUE(log.Contains(line)) << line;
    }
    ZevraPropertyList ack;
    ack.Value("MessageFlags.Ack", 1);
    ack.Value("MessageFlags.Broadcast", 0);
    // With the Broadcast flag cleared, the same ack is not treated as a NAK and yields 0.
    EXPECT_EQ(0, network.Messenger().CheckDeviceNak(ack));
}

TEST_F(Messenger, AMessageForAnotherModemIsDeliveredWithAWarning)
{
    // The recipient differs from the modem's address; this only produces a warning, and the
    // message is still delivered.
    Receive("02 50 1A 2B 3C 44 55 66 0B 13 00");
    EXPECT_TRUE(log.Contains("WARNING: ToAddress 44.55.66 does not match the TRX address 11.22.33"));
    EXPECT_EQ(1u, Light().messages.size());
}

TEST_F(Messenger, CommandRepliesAreNotMatchedOutsideACommand)
{
    // A link record of the modem fits "TrxMemoryRecord", which applies only inside a command.
    Receive("02 59 3F F8 E2 01 1A 2B 3C 01 00 00");
    EXPECT_TRUE(Trx().messages.empty());
    // All 12 bytes of the frame, from the leading 02 through the final 00, are discarded as one
    // block.
    EXPECT_TRUE(log.Contains("WARNING: Discarding 12 bytes: 02 59 3F F8"));
}

TEST_F(Messenger, AMessageThatFailsItsListenerIsDroppedAndTheRestGoesOn)
{
    // The switch's listener throws on every message.
    Light().throwOnMessage = true;
    Receive("02 50 1A 2B 3C 00 00 01 CB 11 00 02 54 02");
    // Only the OnBroadcast frame is lost. The modem's frame after it is still delivered, and none
    // of the bytes count as unparsed.
    EXPECT_TRUE(log.Contains("ERROR: Message 'OnBroadcast' dropped: 50 1A 2B 3C 00 00 01 CB 11 00. listener failed"));
    EXPECT_EQ(1u, Trx().messages.size());
    EXPECT_FALSE(log.Contains("Discarding"));
}

TEST_F(Messenger, EchoesOfSendsOutsideACommandAreRecognised)
{
    // By the modem's echo template.
    EXPECT_TRUE(network.Messenger().Send(ByteArray(std::string("77"))));
    Settle();
    EXPECT_TRUE(log.Contains("ECHO TEMPLATE 'TrxBeep' MATCHED: 77 ..."));
    // By the message itself; its status byte concerns no command and changes nothing.
    EXPECT_TRUE(network.Messenger().Send(ByteArray(std::string("62 1A 2B 3C 0F 11 FF"))));
    Settle();
    // Both sends reached the port, with one write each.
    EXPECT_EQ(2u, port->writes.size());
    EXPECT_FALSE(log.Contains("Echo mismatch"));
    // Neither send started a command.
    EXPECT_EQ(0, network.CommandProcessor().ActiveCount());
    // Send reports false for an empty message.
    EXPECT_FALSE(network.Messenger().Send(ByteArray()));
}
