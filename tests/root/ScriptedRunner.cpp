/*
 * Stands in for the command runner. Each command is recorded and answered from answers, keyed by
 * its program: argv[0], or "sh" for a command given only as a shell line. A program with no entry
 * answers status 0 and empty output. ScopedRunner installs a fresh runner when built and puts back
 * the previous one when destroyed.
 */
#include "tests/root/ScriptedRunner.h"

namespace roottest {

const char* const ServicesListing =
    "[ /net/connman/service/ethernet_0011_cable ]\n    Type = ethernet\n    State = online\n";

int ScriptedRunner::Run(const Command& command, std::string* output)
{
    commands.push_back(command);
    const std::string program = command.argv.empty() ? std::string("sh") : command.argv[0];
    const auto found = answers.find(program);
    const Answer answer = found == answers.end() ? Answer() : found->second;
    // Output is only written when the caller asked for it.
    if (output) *output = answer.output;
    return answer.status;
}

std::vector<std::vector<std::string>> ScriptedRunner::Argvs() const
{
    std::vector<std::vector<std::string>> argvs;
    for (const Command& command : commands)
        argvs.push_back(command.argv.empty() ? std::vector<std::string>{"sh", "-c", command.shellLine}
                                             : command.argv);
    return argvs;
}

ScopedRunner::ScopedRunner()
    : runner_(std::make_shared<ScriptedRunner>()), previous_(CommandRunner::Install(runner_))
{
}

ScopedRunner::~ScopedRunner() { CommandRunner::Install(previous_); }

}
