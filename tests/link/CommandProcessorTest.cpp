// The command processor over a scripted modem and switch: acknowledgements, replies,
// echo replies, repeats, refusals and time-outs, with the outcome the caller sees.
#include "tests/link/CommandFixture.h"

#include "common/Exception.h"
#include "dwserver/commands/ZevraCommand.h"

using namespace Zevra;
using namespace linktest;

namespace {

class Processor : public CommandFixture {};

ZevraPropertyList Input(const char* key, int value)
{
    ZevraPropertyList input;
    input.Value(key, value);
    return input;
}

}

TEST_F(Processor, AnAcknowledgedCommandCompletesWithItsOutput)
{
    ZevraCommandTarget& target = network.Run(Light(), "On");
    EXPECT_FALSE(target.Failed());
    EXPECT_EQ(255, target.Output().Value("OnLevel"));
    EXPECT_EQ(std::vector<std::string>{"62 1A 2B 3C 0F 11 FF"}, WrittenMessages(*port));
    ASSERT_EQ(1u, Light().completed.size());
    EXPECT_EQ("On", Light().completed[0].command);
    ASSERT_EQ(1u, Light().messages.size());
    EXPECT_EQ("StandardMessageAck", Light().messages[0].message);
    EXPECT_EQ("On", Light().messages[0].command);
    EXPECT_EQ(Light().completed[0].instance, Light().messages[0].instance);
    EXPECT_EQ("501A2B3C1122332B11FF", Light().messages[0].bytes);
    EXPECT_TRUE(log.Contains("Device 1A.2B.3C command 'On' begin\n"));
    EXPECT_TRUE(log.Contains("COMMAND 'On' sending message 1 of 1 (StandardMessage Cmd1=11 Cmd2=FF) to device 1A.2B.3C"));
    EXPECT_TRUE(log.Contains("ECHO MATCHED: 62 1A 2B 3C 0F 11 FF (Command='On')"));
    EXPECT_TRUE(log.Contains("ACK TEMPLATE 'StandardMessageAck' MATCHED: 50 1A 2B 3C 11 22 33 2B 11 FF (Command='On') ..."));
    EXPECT_TRUE(log.Contains("Device 1A.2B.3C command 'On' complete ...\n  OnLevel=FF"));
    EXPECT_EQ(0, network.CommandQueue().Count());
    EXPECT_EQ(0, network.CommandProcessor().ActiveCount());
}

TEST_F(Processor, AReplyIsCollectedAfterTheAcknowledgement)
{
    ZevraCommandTarget& target = network.Run(Light(), "IDRequest");
    EXPECT_FALSE(target.Failed());
    EXPECT_EQ(0x02, target.Output().Value("DevCat"));
    EXPECT_EQ(0x2A, target.Output().Value("SubCat"));
    EXPECT_EQ(0x45, target.Output().Value("FirmwareVersion"));
    ASSERT_EQ(1, target.MessageOutput().Count());
    EXPECT_EQ(0x50, target.MessageOutput()[0].Value("MessageId"));
    EXPECT_TRUE(log.Contains("RECEIVE TEMPLATE 'IDRequestResponse' MATCHED: 50 1A 2B 3C 02 2A 45 8B 01 00 (Command='IDRequest') ..."));
}

TEST_F(Processor, AnEchoThatCarriesDataIsTheReply)
{
    ZevraCommandTarget& target = network.Run(Trx(), "Startup");
    EXPECT_EQ((std::vector<std::string>{"6B 00", "73"}), WrittenMessages(*port));
    EXPECT_EQ(5, target.Output().Value("LinkDelta"));
    ASSERT_EQ(1, target.MessageOutput().Count());
    EXPECT_EQ(0x73, target.MessageOutput()[0].Value("MessageId"));
    ASSERT_EQ(1u, Trx().messages.size());
    EXPECT_EQ("GetTrxConfiguration", Trx().messages[0].message);
    EXPECT_EQ("Startup", Trx().messages[0].command);
    EXPECT_TRUE(log.Contains("ECHO TEMPLATE 'GetTrxConfiguration' MATCHED: 73 00 05 00 (Command='Startup')\n"));
}

TEST_F(Processor, ACommandThatExpectsNoReplyCompletesOnTheModemsAck)
{
    network.Run(Trx(), "CancelLinking");
    EXPECT_EQ(1u, Trx().completed.size());
    // Such a command is done at its first ACK; a second message is never sent.
    port->writes.clear();
    auto twice = Build("CancelTwice", {Step("TrxCancelLinking"), Step("TrxCancelLinking")});
    ZevraCommandTarget& target = Enqueue(Trx(), *twice);
    EXPECT_TRUE(handle->Complete());
    EXPECT_FALSE(target.Failed());
    EXPECT_EQ(std::vector<std::string>{"65"}, WrittenMessages(*port));
}

TEST_F(Processor, RepliesAreCollectedUntilTheConditionHoldsAndTheMessageIsSentAgainMeanwhile)
{
    linkRecords = {"E2 01 1A 2B 3C 01 00 00", "A2 01 1A 2B 3C FF 00 00", "00 00 00 00 00 00 00 00"};
    ZevraCommandTarget& target = network.Run(Trx(), "ReadLinks", Input("LinkIndex", -1));
    EXPECT_FALSE(target.Failed());
    EXPECT_EQ((std::vector<std::string>{"75 3F F8", "75 3F F0", "75 3F E8"}), WrittenMessages(*port));
    ASSERT_EQ(3, target.MessageOutput().Count());
    EXPECT_EQ(1, target.MessageOutput()[0].Value("LinkRecordFlags.Controller"));
    EXPECT_EQ(0x1A2B3C, target.MessageOutput()[1].Value("LinkAddress"));
    EXPECT_EQ(0, target.MessageOutput()[2].Value("LinkRecordFlags.Used"));
    EXPECT_EQ(2, log.Count("RECEIVE UNTIL: 'LinkRecordFlags.Used=0' -> 'FALSE'"));
    EXPECT_EQ(1, log.Count("RECEIVE UNTIL: 'LinkRecordFlags.Used=0' -> 'TRUE'"));
    EXPECT_TRUE(log.Contains("COMMAND 'ReadLinks' resending message 1 of 1 (TrxReadMemory) to device 11.22.33"));
}

TEST_F(Processor, AMessageMarkedUntilNakIsRepeatedWhileTheModemAcceptsIt)
{
    auto untilNak = Build("Drain", {Step("TrxCancelLinking").UntilTrxNak()});
    for (int i = 0; i < 3; ++i) port->AnswerNext("02 65 06");
    port->AnswerNext("02 65 15");
    ZevraCommandTarget& target = Enqueue(Trx(), *untilNak);
    Finish();
    EXPECT_FALSE(target.Failed());
    EXPECT_EQ(4u, port->writes.size());
    EXPECT_EQ(3, log.Count("COMMAND 'Drain' resending message 1 of 1 (TrxCancelLinking) until NAK to device 11.22.33"));
    EXPECT_TRUE(log.Contains("COMMAND 'Drain' done resending message 1 of 1 (TrxCancelLinking) until NAK for device 11.22.33"));
    EXPECT_EQ(1u, Trx().completed.size());
}

TEST_F(Processor, ADeviceNakFailsTheCommandAfterTheDeviceSawIt)
{
    nakCode = 0xFD;
    ZevraCommandTarget& target = network.Run(Light(), "On");
    EXPECT_TRUE(target.Failed());
    EXPECT_TRUE(target.Output().Empty());
    ASSERT_EQ(1u, Light().failed.size());
    EXPECT_EQ("On", Light().failed[0].command);
    EXPECT_EQ(0, Light().failed[0].messageOutputs);
    ASSERT_EQ(1u, Light().messages.size());
    EXPECT_EQ("StandardMessageAck", Light().messages[0].message);
    EXPECT_TRUE(log.Contains("WARNING: Device NAK detected, error=FD (Invalid checksum)"));
    EXPECT_TRUE(log.Contains("Device 1A.2B.3C command 'On' failed"));
    EXPECT_EQ(1u, port->writes.size());
}

TEST_F(Processor, ADeviceNakCountsAsAckWhereTheMessageIgnoresIt)
{
    nakCode = 0xFB;
    auto tolerant = Build("OnAnyway", {Step("StandardMessage", "StandardMessageAck").IgnoreNak().Property("Cmd1", "11").Property("Cmd2", "FF")});
    ZevraCommandTarget& target = Enqueue(Light(), *tolerant);
    Finish();
    EXPECT_TRUE(handle->Complete());
    EXPECT_FALSE(target.Failed());
    EXPECT_EQ(0xFB, target.Output().Value("Cmd2"));
}

TEST_F(Processor, AModemCommandRefusedByTheModemFailsAndIsNotWrittenAgain)
{
    port->AnswerNext("02 65 15");
    ZevraCommandTarget& target = network.Run(Trx(), "CancelLinking");
    EXPECT_TRUE(target.Failed());
    EXPECT_EQ(1u, port->writes.size());
    EXPECT_EQ(1u, Trx().failed.size());
}

TEST_F(Processor, ADeviceCommandRefusedByTheModemIsWrittenAgainInsteadOfFailing)
{
    // Device commands retry on the modem's refusal unless their definition says otherwise.
    port->AnswerNext("02 62 1A 2B 3C 0F 11 FF 15");
    ZevraCommandTarget& target = network.Run(Light(), "On");
    EXPECT_FALSE(target.Failed());
    EXPECT_EQ(255, target.Output().Value("OnLevel"));
    EXPECT_EQ(2u, port->writes.size());
    EXPECT_TRUE(Light().failed.empty());
    EXPECT_EQ(1u, Light().completed.size());
    EXPECT_TRUE(log.Contains(
        "WARNING: COMMAND 'On' message 1 of 1 (StandardMessage Cmd1=11 Cmd2=FF) refused by the TRX for device 1A.2B.3C, writing it again"));
}

TEST_F(Processor, AnIncompleteEchoIsWrittenAgainAndTheCommandGoesOn)
{
    port->AnswerNext("02 62 1A 2B 3C 0F 11 FF");
    ZevraCommandTarget& target = network.Run(Light(), "On");
    EXPECT_FALSE(target.Failed());
    EXPECT_EQ(255, target.Output().Value("OnLevel"));
    EXPECT_EQ(2u, port->writes.size());
    EXPECT_TRUE(Light().failed.empty());
    EXPECT_FALSE(log.Contains("Send abandoned"));
}

TEST_F(Processor, AnEchoIncompleteOnEveryAttemptFailsTheCommandOnceTheRetriesAreSpent)
{
    // A short window for the missing rest, so that all attempts fit in the message's time.
    network.timings.echoWindow = 100;
    for (int attempt = 0; attempt <= LinkTimings().messageRetryCount; ++attempt) port->AnswerNext("02 62 1A 2B 3C 0F 11 FF");
    ZevraCommandTarget& target = network.Run(Light(), "On");
    EXPECT_TRUE(target.Failed());
    EXPECT_EQ(static_cast<size_t>(LinkTimings().messageRetryCount + 1), port->writes.size());
    EXPECT_EQ(1u, Light().failed.size());
    EXPECT_EQ(0, network.CommandProcessor().ActiveCount());
}

TEST_F(Processor, AnUnansweredMessageRestartsTheCommandOnceAndThenFailsIt)
{
    silent = true;
    port->idleStep = 0;
    ZevraCommandTarget& target = Enqueue(Light(), network.Command(Light(), "On"));
    ASSERT_EQ(1u, port->writes.size());
    // The clock moved a few milliseconds while the message was confirmed.
    Advance(LinkTimings().messageTimeout - 20);
    network.CommandQueue().Update();
    EXPECT_EQ(1u, port->writes.size());

    Advance(40);
    network.CommandQueue().Update();
    EXPECT_TRUE(log.Contains("WARNING: COMMAND 'On' message 1 of 1 (StandardMessage Cmd1=11 Cmd2=FF) timed out for device 1A.2B.3C, RETRY 1 of 1"));
    EXPECT_EQ(2u, port->writes.size());
    EXPECT_FALSE(handle->Complete());

    Advance(LinkTimings().messageTimeout + 1);
    network.CommandQueue().Update();
    EXPECT_TRUE(log.Contains("ERROR: COMMAND 'On' message 1 of 1 (StandardMessage Cmd1=11 Cmd2=FF) timed out for device 1A.2B.3C"));
    EXPECT_TRUE(handle->Complete());
    EXPECT_TRUE(target.Failed());
    EXPECT_EQ(2u, port->writes.size());
    EXPECT_EQ(1u, Light().failed.size());
}

TEST_F(Processor, TimeOutsIgnoreTheWallClock)
{
    silent = true;
    port->idleStep = 0;
    Enqueue(Light(), network.Command(Light(), "On"));
    clock->Set(clock->Now() + boost::posix_time::hours(2));
    network.CommandQueue().Update();
    EXPECT_FALSE(log.Contains("timed out"));
    EXPECT_EQ(1u, port->writes.size());
}

TEST_F(Processor, ANewCommandWaitsUntilTheExpectedEchoHasBeenSeen)
{
    // The modem never echoes the configuration request properly.
    port->responder = [](const ByteArray&) { return std::vector<ScriptedPort::Chunk>{{ByteArray(std::string("02 54 02")), 0}}; };
    network.CommandProcessor().BeginCommand(901, Trx(), network.Command(Trx(), "GetLinkDelta"), ZevraPropertyList());
    try {
        network.CommandProcessor().BeginCommand(902, Trx(), network.Command(Trx(), "Beep"), ZevraPropertyList());
        FAIL() << "began a second command";
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Cannot begin a new command until the echo for the previous command has been processed.", e.Message());
    }
}

TEST_F(Processor, TheCurrentMessageMovesThroughItsSteps)
{
    using MessageStep = ZevraCommand::Step;
    struct Case {
        const char* ack;    // the device's acknowledgement, or none
        const char* reply;  // its reply
        MessageStep afterAck;
        MessageStep afterReply;
        bool warned;        // a reply without the acknowledgement before it
    } cases[] = {
        {"50 1A 2B 3C 11 22 33 2B 10 00", "50 1A 2B 3C 02 2A 45 8B 01 00", MessageStep::Acknowledged, MessageStep::Done, false},
        {nullptr, "50 1A 2B 3C 02 2A 45 8B 01 00", MessageStep::Echoed, MessageStep::Done, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ack ? c.ack : "no acknowledgement");
        ZevraCommand command(network, 99, network.Command(Light(), "IDRequest"), Light(), ZevraPropertyList());
        ByteArray message;
        const ZevraReceiveTemplate* echo = nullptr;
        command.CreateMessage(message, echo);
        EXPECT_EQ(MessageStep::Sent, command.CurrentStep());
        command.OnTrxAck();
        EXPECT_EQ(MessageStep::Echoed, command.CurrentStep());
        EXPECT_FALSE(command.CommandComplete());
        int count = 0;
        if (c.ack) EXPECT_TRUE(command.MatchTemplate(ByteArray(std::string(c.ack)), 0, count));
        EXPECT_EQ(c.afterAck, command.CurrentStep());
        EXPECT_TRUE(command.MatchTemplate(ByteArray(std::string(c.reply)), 0, count));
        EXPECT_EQ(c.afterReply, command.CurrentStep());
        EXPECT_TRUE(command.MessageComplete());
        EXPECT_TRUE(command.CommandComplete());
        EXPECT_EQ(c.warned, log.Contains("WARNING: ACK not detected for Command='IDRequest'"));
        // A restart after a time-out begins again.
        command.Reset();
        EXPECT_EQ(MessageStep::Sent, command.CurrentStep());
    }
}
