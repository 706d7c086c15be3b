#include <gtest/gtest.h>

#include "common/CommandRunner.h"
#include "tests/support/TestEnvironment.h"

namespace {
TEST(CommandRunnerTest, DisplayQuotesArgumentsAndMasksSecrets)
{
    struct Case {
        Command command;
        const char* shown;
    } cases[] = {
        {Command::Args({"mailsend", "-pass", "s3cret", "-to", "a@b"}, {"s3cret"}), "mailsend -pass **** -to a@b"},
        {Command::Args({"echo", "two words", "it's"}), "echo 'two words' 'it'\\''s'"},
        {Command::Args({"x", ""}), "x ''"},
        {Command::Shell("./initdw.sh"), "./initdw.sh"},
        {Command::Shell("login pw pw", {"pw"}), "login **** ****"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.command.Display(), c.shown);
}

TEST(CommandRunnerTest, RecorderWritesOneLinePerCommandAndRunsNothing)
{
    RecordingCommandRunner recorder("commands.log", 0);
    std::string output = "stale";
    EXPECT_EQ(recorder.Run(Command::Shell("sudo reboot"), &output), 0);
    EXPECT_EQ(output, "");
    recorder.Run(Command::Args({"date", "-s", "12/24/2026 10:00:00"}), nullptr);
    EXPECT_EQ(TestEnvironment::ReadText("commands.log"), "sudo reboot\ndate -s '12/24/2026 10:00:00'\n");
}

// Only an argument vector whose program is exactly the one named runs; it is still
// recorded, and shell lines never run, whatever their text.
TEST(CommandRunnerTest, RecorderRunsOnlyThePassThroughProgram)
{
    RecordingCommandRunner recorder("passthrough.log", 0);
    recorder.PassThrough("/bin/echo");
    struct Case {
        Command command;
        int status;
        const char* output;
    } cases[] = {
        {Command::Args({"/bin/echo", "$(id)", "two words"}), 0, "$(id) two words\n"},
        {Command::Args({"/bin/false"}), 0, "recorded"},          // another program: recorded only
        {Command::Args({"echo", "short name"}), 0, "recorded"},   // not the same path
        {Command::Shell("/bin/echo ran"), 0, "recorded"},
        {Command::Args({"/bin/echo/", "x"}), 0, "recorded"},
    };
    recorder.SetResult(0, "recorded");
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(recorder.Run(c.command, &output), c.status) << c.command.Display();
        EXPECT_EQ(output, c.output) << c.command.Display();
    }
    EXPECT_EQ(recorder.Commands().size(), 5u);
    EXPECT_EQ(TestEnvironment::ReadText("passthrough.log"),
              "/bin/echo '$(id)' 'two words'\n/bin/false\necho 'short name'\n/bin/echo ran\n/bin/echo/ x\n");

    // A failing pass-through program reports its own status, not the recorder's.
    recorder.PassThrough("/bin/false");
    EXPECT_NE(recorder.Run(Command::Args({"/bin/false"}), nullptr), 0);
}

TEST(CommandRunnerTest, TestsRunWithTheRecorderInstalled)
{
    EXPECT_EQ(CommandRunner::Current(), TestEnvironment::Recorder());
}

// The real runner with harmless programs: an argument vector reaches the program
// as it stands, with no shell to interpret it.
TEST(CommandRunnerTest, ArgumentVectorsAreNotInterpretedByAShell)
{
    SystemCommandRunner runner;
    std::string output;
    EXPECT_EQ(runner.Run(Command::Args({"/bin/echo", "$(id) ; `x` | y"}), &output), 0);
    EXPECT_EQ(output, "$(id) ; `x` | y\n");
    EXPECT_NE(runner.Run(Command::Args({"/nonexistent/program"}), &output), 0);
    EXPECT_EQ(runner.Run(Command::Shell("exit 3"), nullptr) >> 8, 3);
}
}
