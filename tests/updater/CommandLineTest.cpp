/*
 * Table tests for CommandLine::Parse and Usage: what each argument list sets, which lists raise
 * FormatException and with what message, and the exact usage text.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "updater/CommandLine.h"

namespace {
TEST(CommandLineTest, IntervalUnitAndOptions)
{
    struct Case {
        std::vector<std::string> arguments;
        bool help;
        int interval;
        const char* unit;
        long downloadTimeout;
        const char* caFile;
    };
    // When no option is given, downloadTimeout stays at this constant and caFile stays empty.
    const long standard = UpdaterSettings::CONSTANT_DownloadTimeout;
    // The unit is 'minutes' only for a trimmed, case-insensitive 'minutes'; 'minute', 'days' and
    // no unit all give 'hours'. The interval is trimmed as well. help is set only by a lone help
    // flag. Options may appear anywhere among the positional arguments.
    const Case cases[] = {
        {{}, false, 0, "hours", standard, ""},
        {{"-?"}, true, 0, "hours", standard, ""},
        {{"/?"}, true, 0, "hours", standard, ""},
        {{"--HELP"}, true, 0, "hours", standard, ""},
        {{"0"}, false, 0, "hours", standard, ""},
        {{"5"}, false, 5, "hours", standard, ""},
        {{"1", "hour"}, false, 1, "hours", standard, ""},
        {{"1", "minute"}, false, 1, "hours", standard, ""},
        {{"2", " Minutes "}, false, 2, "minutes", standard, ""},
        {{"3", "HOURS"}, false, 3, "hours", standard, ""},
        {{" 7 ", "days"}, false, 7, "hours", standard, ""},
        {{"2147483647"}, false, 2147483647, "hours", standard, ""},
        {{"--download-timeout=1500", "4", "minutes"}, false, 4, "minutes", 1500, ""},
        {{"4", "--ca-file=/etc/hub/ca.pem", "minutes", "--download-timeout=0"}, false, 4, "minutes", 0,
         "/etc/hub/ca.pem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CommandLine commandLine = CommandLine::Parse(c.arguments);
        EXPECT_EQ(c.help, commandLine.help);
        EXPECT_EQ(c.interval, commandLine.interval);
        EXPECT_EQ(c.unit, commandLine.unit);
        EXPECT_EQ(c.downloadTimeout, commandLine.settings.downloadTimeout);
        EXPECT_EQ(c.caFile, commandLine.settings.caFile);
    }
}

TEST(CommandLineTest, RejectsWhatIsNoWholeNumber)
{
    // The largest int, 2147483647, parses, but 2147483648 is rejected. Negatives, fractions, empty
    // text and a help flag followed by more arguments are all reported as invalid intervals. An
    // option with an empty or non-numeric value is an invalid option.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"soon"}, "Invalid interval 'soon'."},
        {{"-1"}, "Invalid interval '-1'."},
        {{"1.5", "hours"}, "Invalid interval '1.5'."},
        {{"2147483648"}, "Invalid interval '2147483648'."},
        {{"-?", "x"}, "Invalid interval '-?'."},
        {{""}, "Invalid interval ''."},
        {{"--download-timeout=soon"}, "Invalid option '--download-timeout=soon'."},
        {{"--download-timeout="}, "Invalid option '--download-timeout='."},
        {{"--ca-file="}, "Invalid option '--ca-file='."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.first));
        try {
            CommandLine::Parse(c.first);
            ADD_FAILURE() << "parsed";
        } catch (const FormatException& e) {
            // Only FormatException is caught, so any other exception type fails the test.
            EXPECT_EQ(c.second, e.Message());
        }
    }
}

TEST(CommandLineTest, Usage)
{
    EXPECT_STREQ("updater [interval] [minutes|hours]\n"
                 "\n"
                 "Examples:\n"
                 "updater           immediately performs a single update check\n"
                 "updater 1 hour    checks for an update every hour, waiting one hour before performing the first "
                 "update check\n",
                 CommandLine::Usage());
}
}
