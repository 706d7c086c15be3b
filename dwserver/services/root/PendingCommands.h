#pragma once
// The network commands of the last settings change, waiting for the alarm that runs
// them once the reply has gone out.
#include <mutex>
#include <vector>

#include "common/CommandRunner.h"

class PendingCommands {
public:
    // Drops whatever was still waiting: only the latest change is applied.
    void Replace(std::vector<Command> commands);
    // Hands the commands over and leaves the list empty.
    std::vector<Command> Take();

private:
    // The alarm may wake on another thread than the one that queued.
    std::mutex mutex_;
    std::vector<Command> commands_;  // guarded by mutex_
};
