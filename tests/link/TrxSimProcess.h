#pragma once
// build/bin/trxsim as a child process on a pseudo-terminal in the test's directory,
// with its control API on loopback. Every wait is bounded; the child is stopped by its
// pid (SIGTERM, then SIGKILL) when the object goes.
#include <string>
#include <sys/types.h>

namespace linktest {

class TrxSimProcess {
public:
    // delay: the line time of one power-line message in milliseconds.
    explicit TrxSimProcess(int delay = 0);
    ~TrxSimProcess();
    TrxSimProcess(const TrxSimProcess&) = delete;
    TrxSimProcess& operator=(const TrxSimProcess&) = delete;

    bool Ready() const { return ready_; }
    // The serial connection string for the hub: "serial:" and the terminal.
    std::string Connection() const { return "serial:" + tty_; }
    // Control requests; the reply body. Failures are reported to the test and give "".
    std::string Get(const std::string& path) const;
    std::string Post(const std::string& path) const;
    std::string Delete(const std::string& path) const;
    // What trxsim logged on standard error so far.
    std::string Log() const;

private:
    std::string Request(const std::string& method, const std::string& path) const;

    pid_t pid_ = -1;
    bool ready_ = false;
    std::string tty_;
    std::string control_;  // "127.0.0.1:PORT"
    std::string logPath_;
};

}
