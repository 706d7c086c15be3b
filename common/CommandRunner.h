#pragma once
// Every shell command of the system goes through the process command runner, so a
// test (or a demo started with -CommandLog) can record commands instead of running them.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct Command {
    // Run as an argument vector without a shell: outside values cannot change the command.
    static Command Args(std::vector<std::string> argv, std::vector<std::string> secrets = {});
    // A fixed script line for sh -c; never build one from outside values.
    static Command Shell(std::string line, std::vector<std::string> secrets = {});

    std::vector<std::string> argv;   // empty for a shell line
    std::string shellLine;
    std::vector<std::string> secrets;  // masked wherever they appear in Display()

    // The command as one line for logs and records, secrets replaced by "****".
    std::string Display() const;
};

class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    // Runs and waits; returns the status as system() would. With output given, the
    // command's standard output is collected into it.
    virtual int Run(const Command& command, std::string* output) = 0;
};

// Runs commands for real with fork/exec (sh -c for shell lines).
class SystemCommandRunner : public ICommandRunner {
public:
    int Run(const Command& command, std::string* output) override;
};

// Runs nothing: records each command's Display() line, appends it to a file when one
// is named, and answers with a fixed status and output. The one exception is a
// program named by PassThrough.
class RecordingCommandRunner : public ICommandRunner {
public:
    explicit RecordingCommandRunner(std::string logPath = std::string(), int status = 0);
    int Run(const Command& command, std::string* output) override;

    // Argument vectors of this program (argv[0] exactly) are recorded and then run for
    // real. For the mailer, whose argument vector a test has to see as it arrives; it
    // changes nothing on the machine. Shell lines are never run.
    void PassThrough(std::string program);

    void SetResult(int status, std::string output);
    std::vector<std::string> Commands() const;
    // The commands as given, for tests that check every argument byte for byte.
    std::vector<Command> Recorded() const;

private:
    mutable std::mutex mutex_;
    std::string logPath_;
    int status_;                        // guarded by mutex_
    std::string output_;                // guarded by mutex_
    std::vector<std::string> commands_; // guarded by mutex_
    std::vector<Command> recorded_;     // guarded by mutex_
    std::string passThrough_;           // guarded by mutex_; empty: none
};

namespace CommandRunner {
std::shared_ptr<ICommandRunner> Current();
// Replaces the process runner; returns the previous one. Null restores the real runner.
std::shared_ptr<ICommandRunner> Install(std::shared_ptr<ICommandRunner> runner);
}
