/*
 * Runs trxsim as a child process for one test. The constructor spawns it with standard output on a
 * pipe and standard error in trxsim.log, then reads until the first full line arrives. From that
 * line it takes the ready flag, the control address and the terminal path. Get, Post and Delete
 * send HTTP requests to the control address through Request, which reports failures to the running
 * test and returns an empty string. The destructor stops the child by its pid, but only when the
 * spawn succeeded.
 */
#include "tests/link/TrxSimProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/net/HttpWebRequest.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace linktest {

namespace {
const int CONSTANT_StartLimit = 10000;  // ms for trxsim to print its ready line
const int CONSTANT_StopLimit = 5000;    // ms for it to end after SIGTERM

// The value after "name=" in the ready line, up to the next blank.
std::string Field(const std::string& line, const std::string& name)
{
    const size_t at = line.find(name + "=");
    if (at == std::string::npos) return std::string();
    const size_t start = at + name.size() + 1;
    return line.substr(start, line.find(' ', start) - start);
}

bool WaitForExit(pid_t pid, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        // With WNOHANG, waitpid returns 0 while the child runs and returns its pid once it has
        // exited, which also reaps it.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
}

TrxSimProcess::TrxSimProcess(int delay)
{
    // Initialize runs once per test binary, however many simulators the tests start.
    static bool transfersReady = false;
    if (!transfersReady) {
        Net::HttpWebRequest::Initialize();
        transfersReady = true;
    }
    const std::string program = std::string(HUB_BIN_DIR) + "/trxsim";
    const std::string tty = TestEnvironment::Dir() + "/ttyTRX";
    logPath_ = TestEnvironment::Dir() + "/trxsim.log";
    std::vector<std::string> arguments = {program, "--house", std::string(HUB_SOURCE_DIR) + "/sim/houses/demo.json", "--tty", tty,
                                          "--control", "0", "--delay", std::to_string(delay)};

    int out[2];
    if (::pipe(out) != 0) {
        ADD_FAILURE() << "no pipe for trxsim";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawn returns an error number; pid_ goes back to -1 so the destructor sends no
    // signals.
    if (spawned != 0) {
        pid_ = -1;
        ::close(out[0]);
        ADD_FAILURE() << "cannot start " << program;
        return;
    }

    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CONSTANT_StartLimit);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd descriptor{out[0], POLLIN, 0};
        // A 100 ms poll keeps the deadline checked; a time-out or a poll error just loops again.
        if (::poll(&descriptor, 1, 100) <= 0) continue;
        char chunk[256];
        const ssize_t count = ::read(out[0], chunk, sizeof chunk);
        if (count <= 0) break;
        line.append(chunk, count);
    }
    ::close(out[0]);
    ready_ = line.compare(0, 5, "ready") == 0;
    control_ = Field(line, "control");
    // The tty value is taken from the first line only, so a value that ends the line carries no
    // newline.
    tty_ = Field(line.substr(0, line.find('\n')), "tty");
    if (!ready_) ADD_FAILURE() << "trxsim did not get ready: " << line << Log();
}

TrxSimProcess::~TrxSimProcess()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!WaitForExit(pid_, CONSTANT_StopLimit)) {
        ::kill(pid_, SIGKILL);
        WaitForExit(pid_, CONSTANT_StopLimit);
    }
}

std::string TrxSimProcess::Request(const std::string& method, const std::string& path) const
{
    try {
        Net::HttpWebRequest request("http://" + control_ + path);
        request.Method(method);
        request.Timeout(5000);
        return request.GetResponse().GetResponseString();
    } catch (const Exception& e) {
        ADD_FAILURE() << method << " " << path << ": " << e.Message();
    }
    return std::string();
}

std::string TrxSimProcess::Get(const std::string& path) const { return Request("GET", path); }
std::string TrxSimProcess::Post(const std::string& path) const { return Request("POST", path); }
std::string TrxSimProcess::Delete(const std::string& path) const { return Request("DELETE", path); }

std::string TrxSimProcess::Log() const { return TestEnvironment::ReadText(logPath_); }

}
