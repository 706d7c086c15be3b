#pragma once
// Sends one registration report at a time on a thread of its own, so the service loop
// never waits for the registration service, and logs how it went.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

class Registration {
public:
    static constexpr long CONSTANT_Timeout = 15000;  // ms: the stop waits for a running report
    static constexpr const char* CONSTANT_UserAgent = "P";

    // host: how the log lines name the service; caFile: the certificates it is checked
    // against (empty: the system's).
    Registration(std::string host, std::string caFile);
    // Waits for a report still on its way.
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // Starts the report; after its outcome is logged, done runs on the report's thread.
    // While an earlier report is still on its way, this one is skipped (and logged) and
    // done runs at once on the calling thread.
    void Send(const std::string& url, std::function<void()> done);
    // Returns when no report is on its way.
    void Wait();

    // Performs the request and logs its outcome; never throws.
    void Perform(const std::string& url) const;

private:
    std::string host_;
    std::string caFile_;
    std::atomic<bool> busy_{false};
    std::thread worker_;  // the latest report; joined before the next starts and at the end
};
