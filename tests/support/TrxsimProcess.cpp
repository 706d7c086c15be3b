/*
 * Starts the simulator program as a child process and reads its first stdout line to learn the
 * control address. Requests then go to that address over HTTP until the destructor stops the
 * child. The constructor sends stdout to a pipe and stderr to trxsim.log in the test directory,
 * then waits at most 15 s for a newline. Get, Post and Delete all go through Request, which uses
 * the control_ address set by the constructor.
 */
#include "tests/support/TrxsimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/Exception.h"
#include "common/net/HttpWebRequest.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace {
const int readyTimeoutMs = 15000;
const int stopTimeoutMs = 5000;

void InitializeHttpOnce()
{
    // The HTTP client is initialized only on the first construction in the process.
    static bool done = false;
    if (!done) Net::HttpWebRequest::Initialize();
    done = true;
}
}

std::string TrxsimProcess::ProgramPath() { return std::string(HUB_BIN_DIR) + "/trxsim"; }

bool TrxsimProcess::Available() { return access(ProgramPath().c_str(), X_OK) == 0; }

TrxsimProcess::TrxsimProcess(const std::string& houseJson)
{
    InitializeHttpOnce();
    const std::string dir = TestEnvironment::Dir();
    std::string house = std::string(HUB_SOURCE_DIR) + "/sim/houses/demo.json";
    if (!houseJson.empty()) {
        house = dir + "/house.json";
        TestEnvironment::WriteText(house, houseJson);
    }
    tty_ = dir + "/ttyTRX";

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/trxsim.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = ProgramPath();
    std::vector<std::string> args{program, "--house", house, "--tty", tty_, "--control", "0", "--delay", "0"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets read return 0 once the child's copies close, instead of
    // waiting until the deadline.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyTimeoutMs);
    // Reads until a newline arrives, the 15 s deadline passes or the pipe ends. Each poll waits
    // only for the time left.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd fd{out[0], POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) break;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, n);
    }
    close(out[0]);
    const size_t at = line.find("control=");
    if (line.compare(0, 5, "ready") != 0 || at == std::string::npos)
        throw std::runtime_error("trxsim did not come up: '" + line + "', see " + dir + "/trxsim.log");
    control_ = line.substr(at + 8, line.find(' ', at) - at - 8);
}

TrxsimProcess::~TrxsimProcess()
{
    if (pid_ <= 0) return;
    // Sends SIGTERM first. The child is then polled every 10 ms and gets SIGKILL once 5 s pass,
    // followed by one blocking wait.
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopTimeoutMs);
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

json_node_ptr TrxsimProcess::Request(const std::string& method, const std::string& pathAndQuery)
{
    Net::HttpWebRequest request("http://" + control_ + pathAndQuery);
    request.Method(method);
    request.Timeout(5000);
    try {
        const Net::WebResponse response = request.GetResponse();
        return json_load(response.GetResponseString());
    } catch (const Exception& e) {
        // Client errors become std::runtime_error naming the method and path, e.g. 'GET /x: '
        // followed by the client's message.
        throw std::runtime_error(method + " " + pathAndQuery + ": " + e.Message());
    }
}

json_node_ptr TrxsimProcess::Get(const std::string& pathAndQuery) { return Request("GET", pathAndQuery); }
json_node_ptr TrxsimProcess::Post(const std::string& pathAndQuery) { return Request("POST", pathAndQuery); }
void TrxsimProcess::Delete(const std::string& pathAndQuery) { Request("DELETE", pathAndQuery); }

