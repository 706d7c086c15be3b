#pragma once
// What every test process gets: its own temporary working directory and a command
// recorder in place of the real runner.
#include <memory>
#include <string>

class RecordingCommandRunner;

namespace TestEnvironment {
// The test process's temporary directory (also its working directory).
const std::string& Dir();
// The recorder installed for this process; tests may inspect or reset it.
std::shared_ptr<RecordingCommandRunner> Recorder();

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

// Enters a fresh subdirectory of Dir() for one test and leaves it on destruction,
// so tests that share a process (a plain run of the binary) share no files.
class FreshDirectory {
public:
    FreshDirectory();
    ~FreshDirectory();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Called once by the test main.
void SetUp();
void TearDown();
}
