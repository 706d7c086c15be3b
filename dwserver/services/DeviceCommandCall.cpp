#include "dwserver/services/DeviceCommandCall.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "dwserver/commands/IAsyncResult.h"
#include "dwserver/commands/ZevraCommandTarget.h"
#include "dwserver/network/IZevraDevice.h"
#include "dwserver/protocol/ZevraUtilities.h"

using namespace Zevra;

namespace {
// A command dropped with its device ends without either report: only a completion counts.
class CompletionTarget : public ZevraCommandTarget {
public:
    void OnCommandComplete(ZevraCommandResult& result) override
    {
        ZevraCommandTarget::OnCommandComplete(result);
        completed_ = true;
    }
    bool Completed() const { return completed_; }

private:
    bool completed_ = false;
};
}

void RunDeviceCommand(IZevraDevice& device, const std::string& name, const ZevraPropertyList& input, ZevraPropertyList& output)
{
    CompletionTarget target;
    device.BeginCommand(name, input, target)->Wait();
    if (!target.Completed())
        throw InvalidOperationException((boost::format("Device %s command '%s' failed.") %
                                         ZevraUtilities::FormatAddress(device.Address()) % name).str());
    output.CopyFrom(target.Output(), true, std::string());
}
