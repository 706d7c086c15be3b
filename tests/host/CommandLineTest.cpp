#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "dwserver/host/ServiceHost.h"

namespace {
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> expected;  // parameter -> value after parsing
};

bool Parse(ServiceHost& host, std::vector<std::string> args)
{
    args.insert(args.begin(), "./dwserver");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return host.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Parses with standard output taken into out.
bool ParsePrinting(ServiceHost& host, std::vector<std::string> args, std::string& out)
{
    std::ostringstream text;
    auto* previous = std::cout.rdbuf(text.rdbuf());
    const bool run = Parse(host, std::move(args));
    std::cout.rdbuf(previous);
    out = text.str();
    return run;
}

TEST(CommandLineTest, ArgumentsSetParameters)
{
    const Case cases[] = {
        {"defaults", {}, {{"Connection", "serial:/dev/ttyUSB0"}, {"SettingsPath", "Settings.xml"}, {"ServerPort", "80"},
                          {"ConfigPath", ""}, {"Rethrow", "false"}, {"AdminPassword", "#qwzkta7391"},
                          {"Trace", "false"}}},
        {"serial", {"-serial:/dev/ttyS1"}, {{"Connection", "serial:/dev/ttyS1"}}},
        {"serial keeps its case", {"-SERIAL:/dev/ttyS1"}, {{"Connection", "SERIAL:/dev/ttyS1"}}},
        {"test driver", {"/test:play.txt"}, {{"Connection", "test:play.txt"}}},
        {"config", {"-config:cfg/config.xml"}, {{"ConfigPath", "cfg/config.xml"}}},
        {"config empty", {"-config:x", "-config"}, {{"ConfigPath", ""}}},
        {"settings", {"-Settings:/tmp/s.xml"}, {{"SettingsPath", "/tmp/s.xml"}}},
        {"flag", {"-NoAlarm"}, {{"NoAlarm", "true"}}},
        {"new name", {"-Foo"}, {{"Foo", "true"}, {"foo", "true"}}},
        {"value", {"-ServerPort:8080", "-pause:10"}, {{"ServerPort", "8080"}, {"pause", "10"}}},
        {"value with colon", {"-ServerAddress:a:b"}, {{"ServerAddress", "a:b"}}},
        {"later wins", {"-ServerPort:1", "/serverport:2"}, {{"ServerPort", "2"}}},
        {"no leading dash", {"ServerPort:1", "x"}, {{"ServerPort", "80"}}},
        {"question mark with others", {"-?", "-x"}, {{"x", "true"}, {"?", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHost host({});
        EXPECT_TRUE(Parse(host, c.args));
        for (const auto& entry : c.expected) EXPECT_EQ(host.Params(entry.first), entry.second) << entry.first;
    }
}

TEST(CommandLineTest, HelpListsEveryHostParameterButNoPassword)
{
    for (const char* arg : {"-h", "--help"}) {
        SCOPED_TRACE(arg);
        ServiceHost host({});
        std::string text;
        EXPECT_FALSE(ParsePrinting(host, {arg}, text));
        EXPECT_TRUE(host.HelpShown());
        EXPECT_EQ(0u, text.find("./dwserver: [-serial:port]|[-test:path] [-config:path] [-settings:path]"));
        for (const char* name : {"Connection", "ConfigPath", "SettingsPath", "ServerAddress", "ServerPort", "CommandLog",
                                 "AdminPassword", "Mailer", "RunMailer", "NoAlarm", "Latitude", "Longitude", "NoRegister",
                                 "PortMapping", "SsdpAddress", "SsdpPort", "NetworkInterface", "RegistrationHost",
                                 "RegistrationCaFile", "Quiet", "Trace", "Echo",
                                 "FormattedOutput", "Rethrow", "pause", "MessageTimeout", "CommandRetryCount",
                                 "EchoWindow", "MessageRetryCount", "MessageRetryTime", "OpenTimeout",
                                 "MessageParseRetryTime", "FrameRestWindow", "MessageParseWindow", "ReopenDelay",
                                 "ReopenDelayMax"})
            EXPECT_NE(std::string::npos, text.find(std::string("\n  -") + name + "  ")) << name;
        EXPECT_NE(std::string::npos, text.find("[serial:/dev/ttyUSB0]"));
        // Off unless asked for: the traces would rotate everything useful away.
        EXPECT_THAT(text, testing::ContainsRegex("\n  -Trace  [^\n]*trace[^\n]* \\[false\\]\n"));
        EXPECT_NE(std::string::npos, text.find("[./mailsend]"));
        // The sign convention of the place is part of the usage.
        EXPECT_NE(std::string::npos, text.find("degrees east, west negative [-118.2428]"));
        EXPECT_NE(std::string::npos, text.find("degrees north, south negative [34.0522]"));
        EXPECT_EQ(std::string::npos, text.find(host.Params("AdminPassword")));
    }
    // Among other arguments it is a parameter like any other.
    ServiceHost host({});
    EXPECT_TRUE(Parse(host, {"-h", "-x"}));
    EXPECT_FALSE(host.HelpShown());
}

TEST(CommandLineTest, SingleQuestionMarkPrintsUsage)
{
    for (const char* arg : {"-?", "/?"}) {
        ServiceHost host({});
        std::string out;
        EXPECT_FALSE(ParsePrinting(host, {arg}, out));
        EXPECT_EQ(out, "./dwserver: [-serial:port]|[-test:path] [-config:path] [-settings:path]\n");
    }
}
}
