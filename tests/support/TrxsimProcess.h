#pragma once
// The simulated modem as a child process for integration tests: started on a house
// file with a terminal in the test's directory, driven through its control API on
// loopback, and stopped by its pid. Every wait is bounded.
#include <sys/types.h>

#include <string>

#include "common/json/json.h"

class TrxsimProcess {
public:
    // The program built beside the other programs.
    static std::string ProgramPath();
    static bool Available();

    // Writes the house file (empty: the demo house), starts trxsim with no line delay
    // and waits for its "ready" line; raises std::runtime_error when it does not come up.
    explicit TrxsimProcess(const std::string& houseJson = std::string());
    // Stops it (SIGTERM, then SIGKILL after a bounded wait).
    ~TrxsimProcess();
    TrxsimProcess(const TrxsimProcess&) = delete;
    TrxsimProcess& operator=(const TrxsimProcess&) = delete;

    // "serial:" and the terminal's path, for Connect.
    std::string Connection() const { return "serial:" + tty_; }

    // Control API calls; a refused request raises std::runtime_error with its reply.
    json_node_ptr Get(const std::string& pathAndQuery);
    json_node_ptr Post(const std::string& pathAndQuery);
    void Delete(const std::string& pathAndQuery);

private:
    json_node_ptr Request(const std::string& method, const std::string& pathAndQuery);

    pid_t pid_ = -1;
    std::string tty_;
    std::string control_;  // host:port
};

