// trxsim's command line.
#include <gtest/gtest.h>

#include <vector>

#include "sim/CommandLine.h"

using namespace trxsim;

namespace {
// Puts the program name in front so that args holds exactly what follows argv[0]; args is taken by
// value, so the caller's list stays unchanged.
bool Parse(std::vector<const char*> args, CommandLineOptions& options, std::string& error)
{
    args.insert(args.begin(), "trxsim");
    return CommandLine::Parse(static_cast<int>(args.size()), args.data(), options, error);
}
}

TEST(CommandLineTest, TakesBothSpellingsOfOptions)
{
    CommandLineOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--house", "h.json", "--tty=/tmp/t", "--control", "0", "--delay=0", "--log", "x.txt"}, options,
                      error))
        << error;
    EXPECT_EQ(options.house, "h.json");
    EXPECT_EQ(options.tty, "/tmp/t");
    EXPECT_EQ(options.control, "0");
    EXPECT_EQ(options.delayMilliseconds, 0);
    EXPECT_EQ(options.log, "x.txt");

    // A fresh options object, so the 150 ms delay default and the empty log are checked without
    // values left over from the first parse.
    CommandLineOptions defaults;
    ASSERT_TRUE(Parse({"--house", "h", "--tty", "t", "--control", "8123"}, defaults, error)) << error;
    EXPECT_EQ(defaults.delayMilliseconds, 150);
    EXPECT_TRUE(defaults.log.empty());
}

TEST(CommandLineTest, RefusesWhatItCannotUse)
{
    // 70000 and -1 both fall outside 0..65535, and a bare positional argument or a trailing option
    // with no value is refused before the required-option check.
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--house", "h", "--tty", "t"}, "--house, --tty and --control are required"},
        {{"--house", "h", "--tty", "t", "--control", "70000"}, "--control takes a port number 0..65535"},
        {{"--house", "h", "--tty", "t", "--control", "-1"}, "--control takes a port number 0..65535"},
        {{"--house", "h", "--tty", "t", "--control", "1", "--delay", "soon"}, "--delay takes milliseconds 0..60000"},
        {{"--house", "h", "--tty", "t", "--control", "1", "--colour", "red"}, "unknown option --colour"},
        {{"house.json"}, "unexpected argument 'house.json'"},
        {{"--house"}, "option --house needs a value"},
    };
    // Each case gets fresh options and error, so one case's message cannot leak into the next, and
    // the error text must match exactly.
    for (const auto& c : cases) {
        CommandLineOptions options;
        std::string error;
        EXPECT_FALSE(Parse(c.args, options, error));
        EXPECT_EQ(error, c.error);
    }
}
