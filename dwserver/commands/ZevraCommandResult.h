#pragma once
// The outcome of a finished command, as the caller and the device-event listeners see
// it. The references are valid only during the call that delivers the result; a failed
// command carries the empty output lists.
#include <string>

#include "dwserver/modem/DataObject.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/protocol/ZevraPropertyListArray.h"

namespace Zevra {

class IZevraNetworkDevice;

class ZevraCommandResult : public DataObject {
public:
    ZevraCommandResult(const std::string& command, int commandInstance, IZevraNetworkDevice& device,
                       const ZevraPropertyListArray& messageOutput, const ZevraPropertyList& output)
        : command_(command), commandInstance_(commandInstance), device_(device), messageOutput_(messageOutput), output_(output)
    {
    }

    const std::string& Command() const { return command_; }
    int CommandInstance() const { return commandInstance_; }
    IZevraNetworkDevice& Device() const { return device_; }
    // One property list per recognised reply.
    const ZevraPropertyListArray& MessageOutput() const { return messageOutput_; }
    const ZevraPropertyList& Output() const { return output_; }

private:
    std::string command_;
    int commandInstance_;
    IZevraNetworkDevice& device_;
    const ZevraPropertyListArray& messageOutput_;
    const ZevraPropertyList& output_;
};

}
