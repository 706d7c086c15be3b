#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "common/Clock.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "tests/support/TestEnvironment.h"

namespace {
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousClock_ = Clock::Install(
            std::make_shared<ManualClock>(boost::posix_time::time_from_string("2026-12-24 18:30:05.042")));
        Log::SetConsoleStream(&console_);
        setenv("DWSERVER_LOG_MODE", "1", 1);
    }
    void TearDown() override
    {
        Log::Close();
        Log::SetConsoleStream(&std::clog);
        Log::SetLineCountMax(10000);
        Log::dwserver_log_mode = true;
        Log::timestamp = true;
        Log::trace = false;
        unsetenv("DWSERVER_LOG_MODE");
        Clock::Install(previousClock_);
    }

    static std::vector<std::string> Lines(const std::string& path)
    {
        std::vector<std::string> lines;
        Utilities::ReadFile(path, lines);
        return lines;
    }

    TestEnvironment::FreshDirectory directory_;
    std::ostringstream console_;
    std::shared_ptr<IClock> previousClock_;
};

TEST_F(LogTest, ALogNeverOpenedWritesNoFileHoweverManyLines)
{
    Log::SetLineCountMax(5);
    for (int i = 0; i < 20; ++i) Log::Write("line");
    EXPECT_FALSE(boost::filesystem::exists("dwserver1.log"));
    EXPECT_FALSE(boost::filesystem::exists("dwserver2.log"));
    EXPECT_NE(console_.str().find("line"), std::string::npos);
}

TEST_F(LogTest, LinesCarryTimeThreadAndText)
{
    Log::Open();
    Log::Write(Log::Warning, "WARNING: careful");
    Log::Close();
    const auto lines = Lines("dwserver1.log");
    ASSERT_EQ(lines.size(), 13u);  // the banner's ten line feeds and its date, then ours
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("18:30:05\\.042 [0-9a-f]+ "))) << lines[0];
    EXPECT_EQ(lines[10], "");
    EXPECT_TRUE(std::regex_match(lines[11], std::regex("18:30:05\\.042 [0-9a-f]+ 12/24/2026 18:30:05\\.042")))
        << lines[11];
    EXPECT_TRUE(std::regex_match(lines[12], std::regex("18:30:05\\.042 [0-9a-f]+ WARNING: careful"))) << lines[12];
    EXPECT_NE(console_.str().find("WARNING: careful\n"), std::string::npos);
}

TEST_F(LogTest, EnableSwitchComesFromTheEnvironment)
{
    struct Case {
        const char* value;  // null: unset
        bool enabled;
    } cases[] = {{"0", false}, {"false", true}, {"", true}, {"1", true}, {nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        boost::filesystem::remove("dwserver1.log");
        console_.str("");
        if (c.value) setenv("DWSERVER_LOG_MODE", c.value, 1);
        else unsetenv("DWSERVER_LOG_MODE");
        Log::Open();
        Log::Write("hello");
        Log::Close();
        EXPECT_EQ(boost::filesystem::exists("dwserver1.log"), c.enabled);
        EXPECT_EQ(console_.str().find("hello") != std::string::npos, c.enabled);
        // An absent variable is no error worth a line.
        EXPECT_EQ(console_.str().find("Cant read env var DWSERVER_LOG_MODE"), std::string::npos);
    }
}

// The files take turns; a dump gives the newest line_count_max lines, oldest first.
TEST_F(LogTest, RotationAndDump)
{
    Log::SetLineCountMax(100);
    Log::Open();  // the banner counts as two lines
    for (int i = 2; i < 250; ++i) Log::Write("line " + std::to_string(i));

    const auto first = Lines("dwserver1.log");
    const auto second = Lines("dwserver2.log");
    ASSERT_EQ(first.size(), 50u);
    ASSERT_EQ(second.size(), 100u);
    EXPECT_NE(first.front().find("line 200"), std::string::npos);
    EXPECT_NE(second.front().find("line 100"), std::string::npos);

    Log::Dump("dump.log");
    const auto dumped = Lines("dump.log");
    ASSERT_EQ(dumped.size(), 100u);
    EXPECT_NE(dumped.front().find("line 150"), std::string::npos);
    EXPECT_NE(dumped.back().find("line 249"), std::string::npos);

    // Before the first switch the dump is the first file.
    Log::Close();
    TestEnvironment::FreshDirectory fresh;
    Log::Open();
    Log::Write("again");
    Log::Dump("dump.log");
    EXPECT_EQ(Lines("dump.log").size(), 13u);
}

// A restart continues in the file that was current; the rotation goes on counting
// its lines, so the files still take turns every line_count_max lines.
TEST_F(LogTest, RestartContinuesInTheCurrentFile)
{
    const size_t none = size_t(-1);
    const size_t restart = 11 + 1 + 1;  // the banner's line feeds, its date, one line
    struct Case {
        int before;  // lines of the first run, without a banner
        const char* current;
        size_t currentLines;
        const char* other;
        size_t otherLines;  // none: the other file does not exist
    } cases[] = {
        {0, "dwserver1.log", restart, "dwserver2.log", none},
        {60, "dwserver1.log", 60 + restart, "dwserver2.log", none},
        {130, "dwserver2.log", 30 + restart, "dwserver1.log", 100},
        {230, "dwserver1.log", 30 + restart, "dwserver2.log", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        TestEnvironment::FreshDirectory directory;
        Log::SetLineCountMax(100);
        Log::timestamp = false;
        Log::Open();
        for (int i = 0; i < c.before; ++i) Log::Write("first run " + std::to_string(i));
        Log::Close();

        Log::timestamp = true;
        Log::Open();
        Log::Write("second run");
        Log::Close();
        const auto current = Lines(c.current);
        EXPECT_EQ(current.size(), c.currentLines);
        EXPECT_NE(current.back().find("second run"), std::string::npos);
        if (c.before > 0) {
            EXPECT_NE(current.front().find("first run"), std::string::npos);
        }
        EXPECT_EQ(boost::filesystem::exists(c.other), c.otherLines != none);
        if (c.otherLines != none) {
            EXPECT_EQ(Lines(c.other).size(), c.otherLines);
        }
    }
}

// After a restart the current file fills up to line_count_max lines, counted
// across the restart, before the switch, and a dump still yields the newest lines
// in order.
TEST_F(LogTest, RestartKeepsTheRotationAndTheDump)
{
    Log::SetLineCountMax(100);
    Log::timestamp = false;  // no banner: every write is one line
    Log::Open();
    for (int i = 0; i < 130; ++i) Log::Write("line " + std::to_string(i));  // the second file holds 30
    Log::Close();

    Log::Open();
    for (int i = 130; i < 210; ++i) Log::Write("line " + std::to_string(i));
    const auto second = Lines("dwserver2.log");
    ASSERT_EQ(second.size(), 100u);
    EXPECT_NE(second.back().find("line 199"), std::string::npos);
    const auto first = Lines("dwserver1.log");
    ASSERT_EQ(first.size(), 10u);  // switched, and truncated, at the 100th line
    EXPECT_NE(first.front().find("line 200"), std::string::npos);

    Log::Dump("dump.log");
    const auto dumped = Lines("dump.log");
    ASSERT_EQ(dumped.size(), 100u);
    EXPECT_NE(dumped.front().find("line 110"), std::string::npos);
    EXPECT_NE(dumped.back().find("line 209"), std::string::npos);
}

// Quiet mode takes the console away while other threads log.
TEST_F(LogTest, ConsoleStreamCanChangeWhileOthersWrite)
{
    Log::Open();
    std::thread writer([] {
        for (int i = 0; i < 2000; ++i) Log::Write("busy");
    });
    for (int i = 0; i < 200; ++i) Log::SetConsoleStream(i % 2 ? &console_ : nullptr);
    writer.join();
    Log::Close();
    EXPECT_EQ(Lines("dwserver1.log").size(), 2012u);
}
}
