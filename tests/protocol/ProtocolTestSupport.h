#pragma once
// Helpers of the protocol tests: the log lines a test produced, and a protocol
// definition loaded from inline text.
#include <iostream>
#include <sstream>
#include <string>

#include "common/Log.h"
#include "dwserver/protocol/ZevraConfig.h"
#include "tests/support/TestEnvironment.h"

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        Log::timestamp = false;
        Log::SetConsoleStream(&text_);
    }
    ~LogCapture() { Log::SetConsoleStream(&std::clog); }

    std::string Text() const { return text_.str(); }
    bool Contains(const std::string& part) const { return text_.str().find(part) != std::string::npos; }
    int Count(const std::string& part) const
    {
        int count = 0;
        const std::string text = text_.str();
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
        return count;
    }

private:
    std::ostringstream text_;
};

// Loads a definition written inside the test; the file lands in the test's own directory.
inline void LoadConfigText(Zevra::ZevraConfig& config, const std::string& xml)
{
    const std::string path = TestEnvironment::Dir() + "/fixture.xml";
    TestEnvironment::WriteText(path, xml);
    config.Load(path);
}

// The definition the hub ships.
inline std::string ShippedConfigPath() { return std::string(HUB_SOURCE_DIR) + "/config/config.xml"; }
