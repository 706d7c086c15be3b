/*
 * Holds one batch of commands behind a mutex; Replace overwrites the whole batch, and Take swaps
 * it out and leaves it empty.
 */
#include "dwserver/services/root/PendingCommands.h"

void PendingCommands::Replace(std::vector<Command> commands)
{
    std::lock_guard<std::mutex> lock(mutex_);
    commands_ = std::move(commands);
}

std::vector<Command> PendingCommands::Take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Command> taken;
    taken.swap(commands_);
    return taken;
}
