/*
 * Sends every command through one process-wide ICommandRunner held in a mutex-guarded slot, which
 * Install swaps and Current hands out as a copied pointer. SystemCommandRunner forks, execs and
 * waits, collecting standard output through a pipe when asked. RecordingCommandRunner keeps each
 * command and its masked Display() line and answers with a set status and output. It runs for real
 * only argument vectors of the pass-through program.
 */
#include "common/CommandRunner.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::mutex slotMutex;  // guards Slot()
std::shared_ptr<ICommandRunner>& Slot()
{
    static std::shared_ptr<ICommandRunner> runner = std::make_shared<SystemCommandRunner>();
    return runner;
}

std::string Quote(const std::string& arg)
{
    // Arguments free of shell-special characters stay bare; any other argument, and the empty one,
    // goes in single quotes, with each inner quote written as '\''.
    if (!arg.empty() && arg.find_first_of(" \t\n'\"\\$`;&|<>*?()") == std::string::npos) return arg;
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}
}

Command Command::Args(std::vector<std::string> argv, std::vector<std::string> secrets)
{
    Command c;
    c.argv = std::move(argv);
    c.secrets = std::move(secrets);
    return c;
}

Command Command::Shell(std::string line, std::vector<std::string> secrets)
{
    Command c;
    c.shellLine = std::move(line);
    c.secrets = std::move(secrets);
    return c;
}

std::string Command::Display() const
{
    std::string text;
    if (argv.empty()) {
        text = shellLine;
    } else {
        for (const auto& arg : argv) {
            if (!text.empty()) text += ' ';
            text += Quote(arg);
        }
    }
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        // The search resumes just past the inserted mask, so secret pw in "a pw pw" gives "a ****
        // ****".
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
            text.replace(at, secret.size(), "****");
    }
    return text;
}

int SystemCommandRunner::Run(const Command& command, std::string* output)
{
    std::vector<std::string> argv = command.argv;
    // A shell line becomes /bin/sh -c line, so both kinds of command share the one exec below.
    if (argv.empty()) argv = {"/bin/sh", "-c", command.shellLine};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipefd[2] = {-1, -1};
    // The pipe is made before forking; if that fails, nothing is started and -1 is returned.
    if (output && pipe(pipefd) != 0) return -1;
    if (output) output->clear();

    pid_t pid = fork();
    if (pid < 0) {
        if (output) { close(pipefd[0]); close(pipefd[1]); }
        return -1;
    }
    if (pid == 0) {
        if (output) {
            dup2(pipefd[1], STDOUT_FILENO);
            close(pipefd[0]);
            close(pipefd[1]);
        }
        execvp(args[0], args.data());
        // Reached only when exec fails: the child ends with code 127 and skips the parent's exit
        // handlers.
        _exit(127);
    }
    if (output) {
        // Closing the parent's write end lets read see end of file once the child is done; a read
        // interrupted by a signal is retried.
        close(pipefd[1]);
        char buffer[128];
        for (;;) {
            ssize_t n = read(pipefd[0], buffer, sizeof buffer - 1);
            if (n > 0) output->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) break;
        }
        close(pipefd[0]);
    }
    int status = 0;
    // Waiting is retried after a signal; the raw wait status is returned, as system() returns it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

RecordingCommandRunner::RecordingCommandRunner(std::string logPath, int status)
    : logPath_(std::move(logPath)), status_(status) {}

int RecordingCommandRunner::Run(const Command& command, std::string* output)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string line = command.Display();
        commands_.push_back(line);
        recorded_.push_back(command);
        if (!logPath_.empty()) {
            std::ofstream file(logPath_, std::ios::app);
            file << line << '\n';
        }
        // Only an argument vector whose argv[0] equals the pass-through program exactly is run;
        // shell lines and an empty pass-through never are.
        const bool passes = !passThrough_.empty() && !command.argv.empty() && command.argv[0] == passThrough_;
        if (!passes) {
            // Status and output are read under the lock, so a concurrent SetResult cannot be seen
            // half done.
            if (output) *output = output_;
            return status_;
        }
    }
    // Without the lock: the program may take its time, and other commands go on being recorded.
    return SystemCommandRunner().Run(command, output);
}

void RecordingCommandRunner::PassThrough(std::string program)
{
    std::lock_guard<std::mutex> lock(mutex_);
    passThrough_ = std::move(program);
}

void RecordingCommandRunner::SetResult(int status, std::string output)
{
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    output_ = std::move(output);
}

std::vector<std::string> RecordingCommandRunner::Commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<Command> RecordingCommandRunner::Recorded() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
}

namespace CommandRunner {
std::shared_ptr<ICommandRunner> Current()
{
    std::lock_guard<std::mutex> lock(slotMutex);
    return Slot();
}

std::shared_ptr<ICommandRunner> Install(std::shared_ptr<ICommandRunner> runner)
{
    std::lock_guard<std::mutex> lock(slotMutex);
    auto previous = Slot();
    Slot() = runner ? std::move(runner) : std::make_shared<SystemCommandRunner>();
    return previous;
}
}
