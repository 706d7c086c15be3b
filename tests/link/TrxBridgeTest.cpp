// The modem bridge over a scripted port with a manual clock: negotiation, sending with
// echo check and retries, framing of the incoming bytes, and the received-bytes history.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/Exception.h"
#include "dwserver/modem/ZevraTrxBridge.h"
#include "tests/link/ScriptedPort.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;
using linktest::ScriptedPort;

namespace {

// Plays the messenger: the echo is the last frame written, and messages are known by
// their id and length.
class ScriptedCallbacks : public IZevraBridgeCallbacks {
public:
    // Holds the port by reference; the fixture declares the port before the callbacks, so the port
    // outlives them.
    explicit ScriptedCallbacks(ScriptedPort& port) : port_(port) {}

    // Matches the last frame written, without its start byte, at position; on a match count is
    // that length, e.g. 7 for the On message, and command is set to 7, the value the tests expect
    // back in OnEchoStatus.
    bool OnEcho(const ByteArray& buffer, int position, int& count, int& command) override
    {
        // Zeroed first, so a false return never leaves values from an earlier call.
        count = command = 0;
        if (expectedEcho.Empty() && port_.writes.empty()) return false;
        // expectedEcho wins when set, for a playback connection whose writes never reach port_.
        const ByteArray echo = expectedEcho.Empty() ? ByteArray(port_.writes.back(), 1) : expectedEcho;
        if (!echo.Match(buffer, position)) return false;
        count = echo.Length();
        command = 7;
        return true;
    }

    void OnEchoStatus(EchoStatus status, int command, bool& retry) override
    {
        statuses.push_back(status);
        commands.push_back(command);
        // Clearing retry plays a messenger whose command has ended; the tests check that the
        // bridge then does not write the frame again.
        if (clearRetry) retry = false;
    }

    bool OnMessage(const ByteArray& buffer, int position, int& count) override
    {
        count = 0;
        // Lengths count from the id byte: 0x50 takes 10 bytes, e.g. 50 1A 2B 3C 11 22 33 0B 11 FF,
        // and 0x54 takes 2, e.g. 54 02.
        static const std::map<int, int> lengths = {{0x50, 10}, {0x51, 24}, {0x53, 9}, {0x54, 2}};
        auto it = lengths.find(buffer[position]);
        // Too few bytes yet returns false so the bridge can wait for the rest; throwOn is checked
        // only on a whole frame.
        if (it == lengths.end() || buffer.Length() - position < it->second) return false;
        if (buffer[position] == throwOn) throw InvalidOperationException("cannot handle it");
        count = it->second;
        // Recorded as hex text, so tests compare with strings.
        messages.push_back(ByteArray(buffer, position, count).ToString());
        return true;
    }

    bool IsKnownMessageId(int messageId) const override { return knownIds.count(messageId) > 0; }

    // The message ids whose frames are worth waiting for.
    std::set<int> knownIds;
    // The echo expected when the port is not the scripted one.
    ByteArray expectedEcho;
    std::vector<EchoStatus> statuses;
    std::vector<int> commands;
    std::vector<std::string> messages;
    bool clearRetry = false;
    int throwOn = -1;

private:
    ScriptedPort& port_;
};

// The value NextTimeout gives when no wait is pending.
std::chrono::steady_clock::time_point TimePointMax() { return std::chrono::steady_clock::time_point::max(); }

// 10:20:30.123456: the whole second changes 877 ms after the start.
boost::posix_time::ptime Start()
{
    return boost::posix_time::ptime(boost::gregorian::date(2024, 3, 15),
                                    boost::posix_time::time_duration(10, 20, 30) + boost::posix_time::microseconds(123456));
}

// The message as passed to Send, without the start byte.
const char* const On = "62 1A 2B 3C 0F 11 FF";
// The same message as written to the port, with 02 first.
const char* const OnFrame = "02 62 1A 2B 3C 0F 11 FF";
// The modem's normal answer: the frame echoed, then 06.
const char* const OnEcho = "02 62 1A 2B 3C 0F 11 FF 06";
// A 0x54 message, two bytes after the start byte.
const char* const Button = "02 54 02";

class TrxBridge : public testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock serves every reader of Clock during the test; TearDown puts the
        // previous one back so later tests are unaffected.
        previous_ = Clock::Install(clock);
        config.Load(ShippedConfigPath());
    }
    void TearDown() override { Clock::Install(previous_); }

    const ZevraReceiveTemplate& TrxInfo() const { return config.ReceiveTemplate("GetTrxInfo"); }
    void Open()
    {
        // Clears the writes so a test counts only its own frames, not the 02 60 of the
        // negotiation.
        bridge.Open(port, "ttyTEST", TrxInfo());
        port->writes.clear();
    }
    void Advance(long milliseconds) { clock->Advance(boost::posix_time::milliseconds(milliseconds)); }
    long long Now() const
    {
        // Milliseconds on the manual clock's steady time; tests use the differences only.
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock->Steady().time_since_epoch()).count();
    }
    // Sends and runs the bridge until the frame is confirmed or given up, as the
    // loop's turns do; true when the modem confirmed it (or refused it for good).
    bool SendAndSettle(const char* message)
    {
        // Only statuses reported after this point belong to this send.
        const size_t before = callbacks.statuses.size();
        EXPECT_TRUE(bridge.Send(ByteArray(std::string(message))));
        // Each Update that reads nothing advances the clock by the port's idleStep, so windows and
        // pauses pass; 10000 turns stops a send that never settles.
        for (int turns = 0; bridge.Busy() && turns < 10000; ++turns) bridge.Update();
        EXPECT_FALSE(bridge.Busy());
        if (callbacks.statuses.size() == before) return false;
        const EchoStatus last = callbacks.statuses.back();
        // A NAK counts as settled only when the callbacks refused the retry.
        return last == EchoStatus::Ack || (last == EchoStatus::Nak && callbacks.clearRetry);
    }
    std::string OpenError()
    {
        try {
            bridge.Open(port, "ttyTEST", TrxInfo());
        } catch (const Exception& e) {
            return e.Message();
        }
        return "opened";
    }

    // Members are built in declaration order: the clock before the port that reads it, the port
    // before the callbacks that hold it, callbacks and timings before the bridge.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Start());
    std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>(clock);
    ScriptedCallbacks callbacks{*port};
    LinkTimings timings;
    ZevraTrxBridge bridge{callbacks, timings};
    ZevraConfig config;
    LogCapture log;

private:
    std::shared_ptr<IClock> previous_;
};

}

TEST_F(TrxBridge, NegotiatesAndKeepsTheModemProperties)
{
    // The port gets the name as given, with its backslash; the log lines below show it with a
    // slash.
    bridge.Open(port, "dev\\ttyTEST", TrxInfo());
    EXPECT_EQ("dev\\ttyTEST", port->opened);
    EXPECT_EQ("02 60", port->writes.at(0).ToString());
    EXPECT_EQ(0x112233, bridge.TrxProperties().Value("FromAddress"));
    EXPECT_EQ(0x03, bridge.TrxProperties().Value("DevCat"));
    EXPECT_EQ(0x15, bridge.TrxProperties().Value("SubCat"));
    EXPECT_EQ(0x9B, bridge.TrxProperties().Value("FirmwareVersion"));
    EXPECT_TRUE(log.Contains("Opening serial port 'dev/ttyTEST'..."));
    EXPECT_TRUE(log.Contains("Successfully negotiated with TRX on serial port 'dev/ttyTEST'...\n  DevCat=03\n  FirmwareVersion=9B\n  FromAddress=11.22.33"));
    // Open registers the bridge as the port's listener.
    EXPECT_EQ(&bridge, port->notify);
    // The history holds the received bytes as hex without spaces: the modem's whole answer.
    EXPECT_EQ("026011223303159B06", bridge.Response());
    EXPECT_FALSE(bridge.IsUsingTestDriver());
}

TEST_F(TrxBridge, TheOpenWaitEndsWithTheModemsWholeAnswer)
{
    // The status byte ends the wait; a part of the answer does not.
    const struct {
        std::vector<ScriptedPort::Chunk> answer;
        long from, to;  // when Open returns, in ms after the write
    } cases[] = {
        {{{ByteArray(std::string(linktest::TrxInfoEcho())), 0}}, 0, 5},
        {{{ByteArray(std::string("02 60 11 22 33")), 0}, {ByteArray(std::string("03 15 9B 06")), 300}}, 300, 305},
        {{{ByteArray(std::string("02 60 11 22 33 03 15 9B")), 0}, {ByteArray(std::string("06")), 990}}, 990, 1000},
    };
    for (const auto& c : cases) {
        auto scripted = std::make_shared<ScriptedPort>(clock);
        // Empty reads leave the clock alone, so the time measured is only what the bridge waits
        // for itself.
        scripted->idleStep = 0;
        // Each case has its own port, answered once from the case's chunks.
        scripted->AnswerNext(c.answer);
        ZevraTrxBridge opened{callbacks, timings};
        const long long start = Now();
        opened.Open(scripted, "ttyTEST", TrxInfo());
        EXPECT_GE(Now() - start, c.from) << c.answer.back().bytes.ToString();
        EXPECT_LE(Now() - start, c.to) << c.answer.back().bytes.ToString();
        // One write in every case: a partial answer is waited on, not answered by a retry.
        EXPECT_EQ(1u, scripted->writes.size());
        EXPECT_EQ(0x112233, opened.TrxProperties().Value("FromAddress"));
    }
}

TEST_F(TrxBridge, NoAnswerAtOpenClosesThePort)
{
    // The negotiation's 02 60 is left unanswered.
    port->AnswerNext("");
    EXPECT_EQ("Failed to open port, timeout waiting for response from port.", OpenError());
    EXPECT_TRUE(log.Contains("Timeout waiting for response from port."));
    // The port is closed after the time-out, and the bridge refuses Send and Update afterwards.
    EXPECT_EQ(1, port->closeCount);
    EXPECT_THROW(bridge.Send(ByteArray(std::string(On))), InvalidOperationException);
    EXPECT_THROW(bridge.Update(), InvalidOperationException);
}

TEST_F(TrxBridge, RetriesTheNegotiationUntilTheModemAnswersProperly)
{
    // The first answer is cut short and the second ends in 15 instead of 06; the third write gets
    // the responder's proper answer, so two retries.
    port->AnswerNext("02 60 11 22");
    port->AnswerNext("02 60 11 22 33 03 15 9B 15");
    Open();
    EXPECT_TRUE(log.Contains("TX: 02 60 - RETRY 1 of 10"));
    EXPECT_TRUE(log.Contains("TX: 02 60 - RETRY 2 of 10"));
    EXPECT_FALSE(log.Contains("RETRY 3 of 10"));
    EXPECT_EQ(0x112233, bridge.TrxProperties().Value("FromAddress"));
}

TEST_F(TrxBridge, GivesUpNegotiatingAfterTenRetriesButKeepsThePortOpen)
{
    // Every answer ends in 15: eleven writes are the first plus ten retries.
    port->responder = [](const ByteArray&) { return std::vector<ScriptedPort::Chunk>{{ByteArray(std::string("02 60 15")), 0}}; };
    EXPECT_EQ("Failed to open port, unable to negotiate with TRX.", OpenError());
    EXPECT_EQ(11u, port->writes.size());
    EXPECT_TRUE(log.Contains("TX: 02 60 - RETRY 10 of 10"));
    // Unlike the time-out at open, giving up leaves the port open but detaches the listener.
    EXPECT_EQ(0, port->closeCount);
    EXPECT_EQ(nullptr, port->notify);
}

TEST_F(TrxBridge, AGoodAnswerWithoutTheModemPropertiesIsAnError)
{
    ZevraConfig bare;
    // Only FromAddress is declared as a field; the answer is otherwise good, yet Open fails on the
    // missing properties.
    LoadConfigText(bare, R"(<Config Version="1"><Field Name="FromAddress" Bytes="3" />
        <ReceiveTemplate Name="GetTrxInfo" MessageId="60" Response="Echo" Template="FromAddress DevCat SubCat ??" /></Config>)");
    try {
        bridge.Open(port, "ttyTEST", bare.ReceiveTemplate("GetTrxInfo"));
        FAIL() << "opened";
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Failed to find expected properties from 'GetTrxInfo' response.", e.Message());
    }
}

TEST_F(TrxBridge, ConnectionStringNamesDriverAndPort)
{
    try {
        bridge.Open("", TrxInfo());
        FAIL() << "opened an empty connection";
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ("Argument value 'connection' cannot be null.", e.Message());
    }
    // The text before the colon names the driver; 'modem' is refused with ArgumentException, after
    // the attempt is logged.
    EXPECT_THROW(bridge.Open("modem:/dev/ttyUSB0", TrxInfo()), ArgumentException);
    EXPECT_TRUE(log.Contains("Creating serial port 'modem'..."));
    // The playback driver of a missing file: the driver's error comes through.
    EXPECT_THROW(bridge.Open("test:" + TestEnvironment::Dir() + "/none.txt", TrxInfo()), FileNotFoundException);
}

TEST_F(TrxBridge, APlaybackConnectionAnswersFromItsScript)
{
    const std::string script = TestEnvironment::Dir() + "/playback.txt";
    // Each TX line is followed by the RX answer the playback gives; the ID line names the RX after
    // it for SetTestResponse, here asked for in lower case.
    TestEnvironment::WriteText(script, std::string("TX: 02 60\nRX: ") + linktest::TrxInfoEcho() + "\n" +
                                           "TX: " + OnFrame + "\nRX: " + OnEcho + "\n" + "ID: Button\nRX: 02 54 02\n");
    bridge.Open("test:" + script, TrxInfo());
    EXPECT_TRUE(bridge.IsUsingTestDriver());
    EXPECT_EQ(0x112233, bridge.TrxProperties().Value("FromAddress"));
    // Writes go to the playback driver, not port_, so the echo to match is given here.
    callbacks.expectedEcho = ByteArray(std::string(On));
    EXPECT_TRUE(SendAndSettle(On));
    bridge.SetTestResponse("button");
    bridge.Update();
    EXPECT_EQ(std::vector<std::string>{"54 02"}, callbacks.messages);
}

TEST_F(TrxBridge, SendConfirmsTheMessageByEchoAndAck)
{
    Open();
    EXPECT_TRUE(SendAndSettle(On));
    ASSERT_EQ(1u, port->writes.size());
    EXPECT_EQ(OnFrame, port->writes[0].ToString());
    EXPECT_EQ(std::vector<EchoStatus>{EchoStatus::Ack}, callbacks.statuses);
    EXPECT_EQ(std::vector<int>{7}, callbacks.commands);
    EXPECT_TRUE(log.Contains("TX: 02 62 1A 2B 3C 0F 11 FF\n"));
    EXPECT_TRUE(log.Contains("Echo check: count: 7, 1"));
    EXPECT_TRUE(log.Contains("TRX: 02 62 1A 2B 3C 0F 11 FF 06 ACK"));
    // An empty message is refused.
    EXPECT_FALSE(bridge.Send(ByteArray()));
}

TEST_F(TrxBridge, BusyModemGetsTheMessageAgainAfterThePause)
{
    Open();
    // A lone 15 is the modem's busy byte; the frame is written again after a pause of at least 250
    // ms.
    port->AnswerNext("15");
    const long long start = Now();
    EXPECT_TRUE(SendAndSettle(On));
    ASSERT_EQ(2u, port->writes.size());
    EXPECT_TRUE(log.Contains("RX: 15 TRX busy"));
    EXPECT_TRUE(log.Contains("Send failed to process echo - ATTEMPT 0 of 10"));
    EXPECT_TRUE(log.Contains("TX: 02 62 1A 2B 3C 0F 11 FF - RETRY 1 of 10"));
    EXPECT_GE(Now() - start, 250);
    // The busy byte is not taken for a message.
    bridge.Update();
    EXPECT_TRUE(callbacks.messages.empty());
}

TEST_F(TrxBridge, AMessageWhoseCommandEndedIsNotWrittenAgain)
{
    Open();
    port->AnswerNext("15");
    EXPECT_TRUE(bridge.Send(ByteArray(std::string(On))));
    EXPECT_TRUE(bridge.Send(ByteArray(std::string("62 1A 2B 3C 0F 13 00"))));
    // Both frames wait; only the first was written, and it got the busy byte.
    bridge.Update();  // the busy byte: the first now waits to be written again
    ASSERT_EQ(1u, port->writes.size());
    // Its command ended meanwhile (its device answered the first write).
    bridge.Withdraw(ByteArray(std::string(On)));
    EXPECT_TRUE(log.Contains("Send abandoned after ATTEMPT 0 of 10, the message is not written again"));
    // Withdrawn, the first is skipped, so the next turns write only the second.
    for (int turns = 0; bridge.Busy() && turns < 100; ++turns) bridge.Update();
    EXPECT_EQ((std::vector<std::string>{OnFrame, "02 62 1A 2B 3C 0F 13 00"}),
              (std::vector<std::string>{port->writes[0].ToString(), port->writes.at(1).ToString()}));
    EXPECT_EQ(2u, port->writes.size());
}

TEST_F(TrxBridge, BytesAfterABusyByteAreFramedLater)
{
    Open();
    // Bytes after the busy byte stay in the buffer and are framed by the next Update.
    port->AnswerNext("15 02 54 02");
    EXPECT_TRUE(SendAndSettle(On));
    bridge.Update();
    EXPECT_EQ(std::vector<std::string>{"54 02"}, callbacks.messages);
}

TEST_F(TrxBridge, MessagesArrivingWithTheEchoAreKeptForFraming)
{
    Open();
    // One ahead of the echo, one after its status byte.
    port->AnswerNext(std::string(Button) + " " + OnEcho + " 02 54 03");
    EXPECT_TRUE(SendAndSettle(On));
    EXPECT_EQ(1u, port->writes.size());
    // The echo is matched in the middle; both messages around it are framed on the next turn.
    bridge.Update();
    EXPECT_EQ((std::vector<std::string>{"54 02", "54 03"}), callbacks.messages);
}

TEST_F(TrxBridge, AMismatchedEchoIsWrittenAgainAndWhatCameIsStillFramed)
{
    Open();
    // The answer is a message where the echo should be: a mismatch, so the frame goes out again
    // and the responder confirms it.
    port->AnswerNext(Button);
    EXPECT_TRUE(SendAndSettle(On));
    EXPECT_EQ(2u, port->writes.size());
    EXPECT_TRUE(log.Contains("TRX: 02 54 02 Echo mismatch"));
    bridge.Update();
    EXPECT_EQ(std::vector<std::string>{"54 02"}, callbacks.messages);
}

TEST_F(TrxBridge, RefusedMessageIsWrittenAgainOnlyWhileTheMessengerAsks)
{
    Open();
    // The echo ends in 15: a NAK; the bridge retries and the responder's answer to the second
    // write brings the ACK.
    port->AnswerNext("02 62 1A 2B 3C 0F 11 FF 15");
    EXPECT_TRUE(SendAndSettle(On));
    EXPECT_EQ(2u, port->writes.size());
    EXPECT_EQ((std::vector<EchoStatus>{EchoStatus::Nak, EchoStatus::Ack}), callbacks.statuses);
    EXPECT_TRUE(log.Contains("TRX: 02 62 1A 2B 3C 0F 11 FF 15 NAK"));

    // Now the callbacks refuse the retry, so the NAK ends the send after one write.
    callbacks.clearRetry = true;
    port->writes.clear();
    port->AnswerNext("02 62 1A 2B 3C 0F 11 FF 15");
    EXPECT_TRUE(SendAndSettle(On));
    EXPECT_EQ(1u, port->writes.size());
}

TEST_F(TrxBridge, TheRestOfAnEchoIsAwaitedWithinTheWindow)
{
    Open();
    // The 06 comes 600 ms after the echo, inside the one-second window, so no retry.
    port->AnswerNext({{ByteArray(std::string(OnFrame)), 0}, {ByteArray(0x06), 600}});
    EXPECT_TRUE(SendAndSettle(On));
    EXPECT_EQ(1u, port->writes.size());
    EXPECT_TRUE(log.Contains("TRX: Incomplete echo. Attempting to receive remaining."));
    EXPECT_TRUE(log.Contains("Found additional data: 06"));
}

TEST_F(TrxBridge, TheEchoWindowIsOneSecondOfTheMonotonicClock)
{
    Open();
    // The whole second changes after 877 ms, and the wall clock is set back an hour
    // while the hub waits; neither may cut the wait short or make it endless.
    port->responder = [this](const ByteArray& frame) {
        clock->Set(Start() - boost::posix_time::hours(1));
        ByteArray echo(frame);
        echo.Add(0x06);
        return std::vector<ScriptedPort::Chunk>{{echo, 950}};
    };
    EXPECT_TRUE(SendAndSettle(On));
    EXPECT_EQ(1u, port->writes.size());
    EXPECT_FALSE(log.Contains("No data read from port"));

    // The second round never answers and sets the wall clock back at each write; the send still
    // has to end after its retries.
    port->responder = [this](const ByteArray&) {
        clock->Set(Start() - boost::posix_time::hours(1));
        return std::vector<ScriptedPort::Chunk>();
    };
    const long long start = Now();
    EXPECT_FALSE(SendAndSettle(On));
    // Eleven windows of a second and ten pauses of 250 to 350 ms.
    EXPECT_GE(Now() - start, 11 * 1000 + 3000);
    EXPECT_LT(Now() - start, 11 * 1000 + 3000 + 2000);
}

TEST_F(TrxBridge, SilentModemFailsTheSendAfterTenRetries)
{
    Open();
    // Nothing answers, so every window runs out: one write plus ten retries, each logging no data.
    port->responder = nullptr;
    EXPECT_FALSE(SendAndSettle(On));
    EXPECT_EQ(11u, port->writes.size());
    EXPECT_EQ(11, log.Count("ERROR: No data read from port"));
    EXPECT_TRUE(log.Contains("Send failed to process echo - ATTEMPT 10 of 10"));
    EXPECT_TRUE(log.Contains("ERROR: Send failed after 10 retries"));
}

TEST_F(TrxBridge, AnEchoWithoutItsStatusIsWrittenAgainLikeABusyOne)
{
    Open();
    // Under load the status byte comes too late once; the second write is confirmed.
    port->AnswerNext(OnFrame);
    EXPECT_TRUE(SendAndSettle(On));
    EXPECT_EQ(2u, port->writes.size());
    EXPECT_EQ(std::vector<EchoStatus>{EchoStatus::Ack}, callbacks.statuses);
    EXPECT_TRUE(log.Contains("TRX: 02 62 1A 2B 3C 0F 11 FF Incomplete echo"));
    EXPECT_TRUE(log.Contains("TX: 02 62 1A 2B 3C 0F 11 FF - RETRY 1 of 10"));
    EXPECT_FALSE(log.Contains("Send abandoned"));
}

TEST_F(TrxBridge, AnEchoThatStaysIncompleteIsGivenUpAfterTheRetriesAndOnlyThenReported)
{
    Open();
    // Every answer is the echo without a status byte.
    port->responder = [](const ByteArray& frame) { return std::vector<ScriptedPort::Chunk>{{frame, 0}}; };
    EXPECT_FALSE(SendAndSettle(On));
    EXPECT_EQ(11u, port->writes.size());
    EXPECT_EQ(11, log.Count("Incomplete echo\n"));
    EXPECT_TRUE(log.Contains("ERROR: Send failed after 10 retries"));
    // One report, with the command, once nothing will write the frame again.
    EXPECT_EQ(std::vector<EchoStatus>{EchoStatus::Invalid}, callbacks.statuses);
    EXPECT_EQ(std::vector<int>{7}, callbacks.commands);
}

TEST_F(TrxBridge, AnUnknownStatusByteIsInvalidAndNotWrittenAgainOnceTheCommandFailed)
{
    Open();
    // 0x33 follows the echo where 06 or 15 would stand.
    port->responder = [](const ByteArray& frame) {
        ByteArray echo(frame);
        echo.Add(0x33);
        return std::vector<ScriptedPort::Chunk>{{echo, 0}};
    };
    // With retry refused, the first Invalid ends the send after one write.
    callbacks.clearRetry = true;
    EXPECT_FALSE(SendAndSettle(On));
    EXPECT_EQ(1u, port->writes.size());
    EXPECT_EQ(std::vector<EchoStatus>{EchoStatus::Invalid}, callbacks.statuses);
    EXPECT_TRUE(log.Contains("Send abandoned after ATTEMPT 0 of 10, the message is not written again"));

    // With retries allowed, the same answer takes all eleven writes.
    callbacks.clearRetry = false;
    port->writes.clear();
    EXPECT_FALSE(SendAndSettle(On));
    EXPECT_EQ(11u, port->writes.size());
    EXPECT_TRUE(log.Contains("TRX: 02 62 1A 2B 3C 0F 11 FF 33 Unknown trailing byte"));
}

TEST_F(TrxBridge, ALostPortDropsWhatWaitedAndIsOpenedAgainWithBackOff)
{
    Open();
    // With idleStep 0 time moves only through Advance, so the back-off can be checked to the
    // millisecond.
    port->idleStep = 0;
    port->responder = nullptr;
    EXPECT_TRUE(bridge.Send(ByteArray(std::string(On))));
    EXPECT_TRUE(bridge.Send(ByteArray(std::string("62 1A 2B 3C 0F 13 00"))));
    // Lost and refusing to reopen: one Update closes the port, drops both queued frames and takes
    // the link down.
    port->lost = true;
    port->refuseOpen = true;
    bridge.Update();
    EXPECT_FALSE(bridge.LinkUp());
    EXPECT_FALSE(bridge.Busy());
    EXPECT_EQ(1, port->closeCount);
    // While the link is down Send refuses new frames.
    EXPECT_FALSE(bridge.Send(ByteArray(std::string(On))));
    EXPECT_TRUE(log.Contains("ERROR: The TRX link is down: serial port 'ttyTEST' was lost; 2 message(s) dropped"));

    // 1 s after the loss, then twice as long after each failed try, up to 30 s.
    const long delays[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (long delay : delays) {
        const int opens = port->openCount;
        // Each round checks the delay exactly, then that no open happens a millisecond early and
        // one happens on time; 16000 doubled would be 32000, past the 30000 limit.
        const auto due = bridge.NextTimeout();
        EXPECT_EQ(delay, std::chrono::duration_cast<std::chrono::milliseconds>(due - clock->Steady()).count());
        Advance(delay - 1);
        bridge.Update();
        EXPECT_EQ(opens, port->openCount) << "not before its time: " << delay;
        Advance(1);
        bridge.Update();
        EXPECT_EQ(opens + 1, port->openCount) << delay;
        EXPECT_FALSE(bridge.LinkUp());
    }

    // Back: opened, negotiated, and frames go out again.
    port->refuseOpen = false;
    port->lost = false;
    port->responder = ScriptedPort::ModemAnswer;
    port->writes.clear();
    // The last failed try set 30 s again; after it, two turns bring the link back up.
    Advance(30000);
    bridge.Update();
    bridge.Update();
    EXPECT_TRUE(bridge.LinkUp());
    ASSERT_FALSE(port->writes.empty());
    EXPECT_EQ("02 60", port->writes[0].ToString());
    EXPECT_EQ(0x112233, bridge.TrxProperties().Value("FromAddress"));
    EXPECT_TRUE(SendAndSettle(On));

    // Lost again: the back-off starts afresh at 1 s.
    port->lost = true;
    bridge.Update();
    EXPECT_EQ(1000, std::chrono::duration_cast<std::chrono::milliseconds>(bridge.NextTimeout() - clock->Steady()).count());
}

TEST_F(TrxBridge, APortOpenedAgainWithoutTheModemsAnswerIsClosedAndTriedLater)
{
    Open();
    port->idleStep = 0;
    // Lost once, then present but silent: the try after 1000 ms reopens the port, the second open,
    // and gets no answer.
    port->lost = true;
    bridge.Update();
    port->lost = false;
    port->responder = nullptr;
    Advance(1000);
    bridge.Update();
    EXPECT_EQ(2, port->openCount);
    EXPECT_FALSE(bridge.LinkUp());
    // After the open time-out the port is closed again and the delay doubles to 2000 ms.
    Advance(timings.openTimeout);
    bridge.Update();
    EXPECT_FALSE(bridge.LinkUp());
    EXPECT_TRUE(log.Contains("WARNING: The TRX link is still down (no answer from the TRX); next try in 2000 ms"));
    EXPECT_EQ(2000, std::chrono::duration_cast<std::chrono::milliseconds>(bridge.NextTimeout() - clock->Steady()).count());
}

TEST_F(TrxBridge, FramingSkipsGarbageAndDispatchesEachMessage)
{
    Open();
    // Two stray bytes lead; framing skips them, then takes the 10-byte 0x50 message and the 54 02
    // behind it.
    port->Arrive("11 22 02 50 1A 2B 3C 11 22 33 0B 11 FF 02 54 02");
    bridge.Update();
    EXPECT_EQ((std::vector<std::string>{"50 1A 2B 3C 11 22 33 0B 11 FF", "54 02"}), callbacks.messages);
    EXPECT_TRUE(log.Contains("WARNING: Skipping 2 bytes: 11 22 [02] 1A 2B 3C 11 22 33 0B 11 FF 02 54 02"));
    EXPECT_FALSE(log.Contains("Discarding"));
}

// The per-read and per-byte traces would fill the log in minutes: only with Trace.
TEST_F(TrxBridge, HighRateTracesOnlyWhenTracing)
{
    // Lines logged only when Log::trace is on.
    const char* const traces[] = {"Checking trx bridge buffer data byte at position 0 of 4", "Message start detected",
                                  "Message parse successful", "TRX buffering data of length 5",
                                  "TRX buffer new length is 5", "Data Available"};
    Open();
    for (const bool tracing : {false, true}) {
        SCOPED_TRACE(tracing);
        // Log::trace is global, so it is switched off right after Update and does not leak into
        // other tests.
        Log::trace = tracing;
        const size_t from = log.Text().size();
        callbacks.messages.clear();
        port->Arrive("11 22 02 54 02");
        // Called as the driver would, for the Data Available trace.
        bridge.DataAvailable();
        bridge.Update();
        Log::trace = false;
        EXPECT_EQ(std::vector<std::string>{"54 02"}, callbacks.messages);
        // What is worth keeping is logged either way.
        const std::string text = log.Text().substr(from);
        EXPECT_NE(std::string::npos, text.find("RX: 11 22 02 54 02"));
        EXPECT_NE(std::string::npos, text.find("WARNING: Skipping 2 bytes"));
        for (const char* trace : traces) EXPECT_EQ(tracing, text.find(trace) != std::string::npos) << trace;
    }
}

TEST_F(TrxBridge, AMessageSplitAcrossReadsIsFramedAsOne)
{
    Open();
    // Both halves of the first message are due at once, so one read joins them.
    port->Arrive("02 50 1A 2B 3C");
    port->Arrive("11 22 33 0B 11 FF", 0);
    // The rest comes a few milliseconds later: the framing waits for it.
    port->idleStep = 1;
    port->Arrive("02 50 1A 2B", 0);
    // The rest comes 3 ms later; each empty read now moves the clock 1 ms, so it arrives after a
    // few turns, read as 7 more bytes.
    port->Arrive("3C 11 22 33 0B 13 00", 3);
    for (int turn = 0; turn < 10; ++turn) bridge.Update();
    EXPECT_EQ((std::vector<std::string>{"50 1A 2B 3C 11 22 33 0B 11 FF", "50 1A 2B 3C 11 22 33 0B 13 00"}), callbacks.messages);
    EXPECT_TRUE(log.Contains("Read 7 more bytes"));
}

TEST_F(TrxBridge, AnUnfinishedMessageIsDiscardedWithAWarning)
{
    Open();
    // Half of a 10-byte 0x50 frame, with nothing after it.
    port->Arrive("02 50 1A 2B 3C");
    // The first turn keeps the partial frame and waits.
    bridge.Update();
    EXPECT_FALSE(log.Contains("Discarding"));
    // Nothing more within the wait for the rest.
    bridge.Update();
    EXPECT_TRUE(callbacks.messages.empty());
    EXPECT_TRUE(log.Contains("No additional data read. Bailing."));
    EXPECT_TRUE(log.Contains("WARNING: Discarding 5 bytes: 02 50 1A 2B 3C"));
}

TEST_F(TrxBridge, TheRestOfAKnownFrameIsAwaitedLongerThanStrayBytes)
{
    // Serial adapters deliver in chunks several milliseconds apart.
    struct Case {
        int known;
        long gap;
        bool framed;
    } cases[] = {{0x50, 60, true}, {0x50, 200, false}, {-1, 60, false}};
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        callbacks.knownIds = {c.known};
        callbacks.messages.clear();
        port->Arrive("02 50 1A 2B 3C");
        port->Arrive("11 22 33 0B 11 FF", c.gap);
        for (int turn = 0; turn < 10; ++turn) bridge.Update();
        EXPECT_EQ(c.framed, callbacks.messages == std::vector<std::string>{"50 1A 2B 3C 11 22 33 0B 11 FF"});
        // Afterwards no wait is pending, framed or not.
        EXPECT_EQ(TimePointMax(), bridge.NextTimeout());
    }
}

TEST_F(TrxBridge, AMessageThatCannotBeHandledIsDroppedAndTheRestGoesOn)
{
    Open();
    // Handling 0x50 throws inside the callbacks.
    callbacks.throwOn = 0x50;
    port->Arrive("02 50 1A 2B 3C 11 22 33 0B 11 FF 02 54 02");
    // Update does not pass the exception on; it logs the drop and frames the 54 02 behind it.
    EXPECT_NO_THROW(bridge.Update());
    EXPECT_EQ(std::vector<std::string>{"54 02"}, callbacks.messages);
    EXPECT_TRUE(log.Contains("ERROR: Message dropped at position 0: cannot handle it"));
}

TEST_F(TrxBridge, TheDriversNotificationOnlyWakesTheNetworkThread)
{
    Open();
    port->Arrive(Button);
    // The call comes from another thread, as from the driver: it frames nothing, it only signals.
    std::thread driverThread([this] { bridge.DataAvailable(); });
    driverThread.join();
    EXPECT_TRUE(callbacks.messages.empty());
    // WaitForData reports the signal once and consumes it.
    EXPECT_TRUE(bridge.WaitForData(0));
    EXPECT_FALSE(bridge.WaitForData(0));
    bridge.Update();
    EXPECT_EQ(std::vector<std::string>{"54 02"}, callbacks.messages);
}

TEST_F(TrxBridge, HistoryKeepsTheLastHundredBytes)
{
    Open();
    // Empties the history of the negotiation's answer first.
    bridge.ClearResponse();
    std::string expected;
    // 101 single bytes cycle through 0x30 to 0x3F, one per turn; the history keeps the last 100,
    // so the first drops out.
    for (int i = 0; i <= 100; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", 0x30 + i % 16);
        port->Arrive(hex);
        bridge.Update();
        if (i > 0) expected += hex;
    }
    EXPECT_EQ(expected, bridge.Response());
    bridge.ClearResponse();
    EXPECT_EQ("", bridge.Response());
}

TEST_F(TrxBridge, TestHooksNeedThePlaybackDriver)
{
    // Refused before Open, and still refused after it, since a scripted port is not the playback
    // driver.
    EXPECT_THROW(bridge.SetTestResponse("Button"), InvalidOperationException);
    Open();
    try {
        bridge.SetTestResponse("Button");
        FAIL() << "reached a scripted port";
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Operation is only valid when using the TestDriver.", e.Message());
    }
    bridge.Close();
    // Close closes the port once and detaches the listener; a second Close throws.
    EXPECT_EQ(1, port->closeCount);
    EXPECT_EQ(nullptr, port->notify);
    EXPECT_THROW(bridge.Close(), InvalidOperationException);
}
