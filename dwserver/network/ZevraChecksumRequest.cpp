/*
 * Runs the engine-version command without waiting, with itself as the notify target; running_
 * guards against a second request and is cleared on completion, on failure or when BeginCommand
 * throws, and completion defines the checksum.
 */
#include "dwserver/network/ZevraChecksumRequest.h"

#include "dwserver/commands/IAsyncResult.h"
#include "dwserver/network/ZevraDevice.h"

namespace Zevra {

void ZevraChecksumRequest::Begin()
{
    if (running_) return;
    running_ = true;
    try {
        device_.BeginCommand("Device.ZevraEngineVersion", ZevraPropertyList(), *this);
    } catch (...) {
        running_ = false;
        throw;
    }
}

void ZevraChecksumRequest::OnCommandComplete(ZevraCommandResult&)
{
    running_ = false;
    // The reply has already stored "Device.ZevraEngineVersion" in the device.
    device_.DefineChecksum();
}

void ZevraChecksumRequest::OnCommandFailed(ZevraCommandResult&) { running_ = false; }

}
