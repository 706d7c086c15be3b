/*
 * Copies a completed result's outputs, since the result's references die once the call returns; a
 * failure empties both outputs and sets failed_.
 */
#include "dwserver/commands/ZevraCommandTarget.h"

#include "dwserver/commands/ZevraCommandResult.h"

namespace Zevra {

void ZevraCommandTarget::OnCommandComplete(ZevraCommandResult& result)
{
    output_.CopyFrom(result.Output(), true, std::string());
    messageOutput_.CopyFrom(result.MessageOutput());
    failed_ = false;
    completed_ = true;
}

void ZevraCommandTarget::OnCommandFailed(ZevraCommandResult&)
{
    output_.Clear();
    messageOutput_.Clear();
    failed_ = true;
    completed_ = false;
}

}
