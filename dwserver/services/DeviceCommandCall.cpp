/*
 * Begins the command with a ZevraCommandTarget and waits on the returned result. Success is read
 * from the target, not from the wait. Outputs are copied only after completion, so on failure
 * output is left as it was given.
 */
#include "dwserver/services/DeviceCommandCall.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "dwserver/commands/IAsyncResult.h"
#include "dwserver/commands/ZevraCommandTarget.h"
#include "dwserver/network/IZevraDevice.h"
#include "dwserver/protocol/ZevraUtilities.h"

using namespace Zevra;

void RunDeviceCommand(IZevraDevice& device, const std::string& name, const ZevraPropertyList& input, ZevraPropertyList& output)
{
    ZevraCommandTarget target;
    device.BeginCommand(name, input, target)->Wait();
    if (!target.Completed())
        throw InvalidOperationException((boost::format("Device %s command '%s' failed.") %
                                         ZevraUtilities::FormatAddress(device.Address()) % name).str());
    output.CopyFrom(target.Output(), true, std::string());
}
