#pragma once
// Pieces shared by the HTTP layer's tests: a host holding just the services a test
// gives it, a raw loopback client and a log capture.
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dwserver/host/IRulesService.h"
#include "dwserver/host/IService.h"
#include "dwserver/host/IServiceHost.h"
#include "tests/support/NullRulesService.h"

class FakeHost : public IServiceHost {
public:
    void Add(std::shared_ptr<IService> service) { services_.push_back(std::move(service)); }

    ServiceHostExitCode ExitCode() override { return exitCode_; }
    void ExitCode(ServiceHostExitCode code) override { exitCode_ = code; }
    std::shared_ptr<IService> GetService(const std::string& key) override;
    void GetVersionInfo(VersionInfo&) override {}
    void SaveSettings() override {}
    void PostTask(std::function<void()> task) override { task(); }

private:
    std::vector<std::shared_ptr<IService>> services_;
    std::atomic<ServiceHostExitCode> exitCode_{-1};
};


namespace TestClient {
// Sends the bytes to 127.0.0.1:port and returns everything received until the
// server closes the connection (or nothing arrives for several seconds). from is
// the client's loopback address.
std::string Exchange(unsigned short port, const std::string& request, const std::string& from = "127.0.0.1");
// True when the server closes the connection without a byte of reply (as opposed
// to the client giving up after several seconds).
bool ClosedWithoutReply(unsigned short port, const std::string& request);
// The status line of a reply, without its CR LF.
std::string StatusLine(const std::string& reply);
// The body of a reply (after the empty line).
std::string Body(const std::string& reply);
}

// Takes the log's console lines for the life of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string Text();

private:
    std::ostringstream lines_;
};
