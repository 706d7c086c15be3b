// The console: device messages on standard output, and quiet mode, which shows only
// those and takes the log lines off the console's log stream.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "common/Log.h"
#include "dwserver/services/ConsoleService.h"
#include "tests/services/ZevraHub.h"

using namespace servicetest;
using Zevra::ZevraPropertyList;

namespace {
// The lamp's address, shown as 1A.2B.3C in the console text.
const int Lamp = ZevraHub::CONSTANT_Lamp;

// Takes what reaches std::clog, the log's console stream, while it lives.
class ClogCapture {
public:
    // text_ is declared before previous_ and so is built first, which this initialiser needs; the
    // destructor hands std::clog its old buffer back before text_ is destroyed.
    ClogCapture() : previous_(std::clog.rdbuf(text_.rdbuf())) {}
    ~ClogCapture() { std::clog.rdbuf(previous_); }
    std::string Text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};

class ConsoleTest : public ::testing::Test {
protected:
    // Output is cleared after the lamp is added, so each test sees only what follows.
    std::unique_ptr<ZevraHub> Start(bool quiet)
    {
        HubOptions options;
        options.console = true;
        options.consoleOutput = &output_;
        options.parameters["Quiet"] = quiet ? "true" : "false";
        auto hub = std::make_unique<ZevraHub>(options);
        hub->AddDevice(Lamp, DimmerIdentity(), "Lamp", "Kitchen");
        output_.str("");
        return hub;
    }

    // One command of the lamp with one message of its own on the way.
    void RunCommand(ZevraHub& hub, bool fails)
    {
        // The scripted answer, and the failure when asked for, are set before the two
        // acknowledgements and the REST command that uses them.
        hub.Layer().Answer(Lamp, "On", Properties({{"OnLevel", 255}}));
        if (fails) hub.Layer().Fail(Lamp, "On");
        hub.Message(Lamp, "StandardMessageAck", Properties({{"Cmd1", 0x11}}), "On");
        hub.Message(Lamp, "StandardMessageAck", Properties({{"Cmd1", 0x11}}), "On");
        hub.Get("/zevra/command?device=1A.2B.3C&key=On");
    }

    // Being a fixture member, the capture is in place before each test's hub starts and stays
    // until after that hub has gone.
    ClogCapture clog_;
    std::ostringstream output_;
};
}

TEST_F(ConsoleTest, UnsolicitedMessageShowsTheDeviceAndItsProperties)
{
    auto hub = Start(false);
    hub->Message(Lamp, "OnBroadcast", Properties({{"Cmd1", 0x11}, {"Cmd2", 0xFF}}));
    // A named device prints as location, name and address. "..." is followed by one line per
    // property, with the value as two hex digits.
    EXPECT_EQ("Kitchen: Lamp [1A.2B.3C] MESSAGE 'OnBroadcast'...\n  Cmd1=11\n  Cmd2=FF\n", output_.str());

    output_.str("");
    hub->AddDevice(0x0A0B0C, SwitchIdentity());
    hub->Message(0x0A0B0C, "TrxUserReset", ZevraPropertyList());
    // A device without a name or location shows its type; with no properties there is no "...".
    EXPECT_EQ("OnOffSwitch [0A.0B.0C] MESSAGE 'TrxUserReset'\n", output_.str());

    output_.str("");
    hub->Message(ZevraHub::CONSTANT_Trx, "TrxButtonEvent", Properties({{"ButtonEvent", 2}}));
    EXPECT_EQ("TRX MESSAGE 'TrxButtonEvent'...\n  ButtonEvent=02\n", output_.str());
}

TEST_F(ConsoleTest, QuietModePrintsADotPerCommandMessageAndKeepsLogLinesOffTheConsole)
{
    for (bool fails : {false, true}) {
        auto hub = Start(true);
        Log::Write("quiet line");
        RunCommand(*hub, fails);
        hub->Message(Lamp, "OnBroadcast", ZevraPropertyList());
        // Quiet mode gives one dot for each of the two acknowledgements, whether or not the
        // command fails; an unsolicited message is still printed in full.
        EXPECT_EQ("..\n\nKitchen: Lamp [1A.2B.3C] MESSAGE 'OnBroadcast'\n", output_.str()) << "fails " << fails;
        EXPECT_EQ(std::string::npos, clog_.Text().find("quiet line"));

        // Destroying the hub closes the console, and log lines reach std::clog again.
        hub.reset();
        Log::Write("after close");
        EXPECT_NE(std::string::npos, clog_.Text().find("after close")) << "closing gives the log its console back";
    }
}

TEST_F(ConsoleTest, WithoutQuietCommandsPrintNothingAndLogLinesReachTheConsole)
{
    auto hub = Start(false);
    Log::Write("loud line");
    RunCommand(*hub, false);
    EXPECT_EQ("", output_.str());
    EXPECT_NE(std::string::npos, clog_.Text().find("loud line"));
}

// Only the exact text "true" sets a flag; "TRUE" and "yes" leave it false.
TEST_F(ConsoleTest, FlagsAreSetOnlyByTheExactTextTrue)
{
    HubOptions options;
    options.console = true;
    options.consoleOutput = &output_;
    options.parameters["Echo"] = "true";
    options.parameters["Quiet"] = "TRUE";
    options.parameters["Rethrow"] = "yes";
    ZevraHub hub(options);
    auto& console = ServiceAs<ConsoleService>(hub.Host().GetService("Console"));
    EXPECT_TRUE(console.Echo());
    EXPECT_FALSE(console.Quiet());
    EXPECT_FALSE(console.Rethrow());
}
