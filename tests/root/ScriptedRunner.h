#pragma once
// A command runner whose programs answer with scripted output and status, by their
// first argument; it runs nothing and keeps every command it was given. Installed for
// its own life in place of the test process's recorder.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/CommandRunner.h"

namespace roottest {

class ScriptedRunner : public ICommandRunner {
public:
    struct Answer {
        int status = 0;
        std::string output;
    };

    int Run(const Command& command, std::string* output) override;

    // Argument vectors, one per command run (a shell line as {"sh", "-c", line}).
    std::vector<std::vector<std::string>> Argvs() const;

    std::map<std::string, Answer> answers;  // by argv[0]; others answer 0 and nothing
    std::vector<Command> commands;
};

class ScopedRunner {
public:
    ScopedRunner();
    ~ScopedRunner();
    ScriptedRunner& operator*() { return *runner_; }
    ScriptedRunner* operator->() { return runner_.get(); }

private:
    std::shared_ptr<ScriptedRunner> runner_;
    std::shared_ptr<ICommandRunner> previous_;
};

// A get-services listing that names the wired service "ethernet_0011_cable".
extern const char* const ServicesListing;

}
