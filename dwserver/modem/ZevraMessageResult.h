#pragma once
// A message a device sent or acknowledged, as its listeners see it. The references are
// valid only during the call that delivers the result.
#include <string>

#include "dwserver/modem/DataObject.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

class IZevraNetworkDevice;

class ZevraMessageResult : public DataObject {
public:
    ZevraMessageResult(const std::string& command, int commandInstance, IZevraNetworkDevice& device, const std::string& message,
                       const ZevraPropertyList& output)
        : command_(command), commandInstance_(commandInstance), device_(device), message_(message), output_(output)
    {
    }

    // Empty, and instance 0, when no command was waiting for the message.
    const std::string& Command() const { return command_; }
    int CommandInstance() const { return commandInstance_; }
    IZevraNetworkDevice& Device() const { return device_; }
    // The name of the template that matched.
    const std::string& Message() const { return message_; }
    const ZevraPropertyList& Output() const { return output_; }

private:
    std::string command_;
    int commandInstance_;
    IZevraNetworkDevice& device_;
    std::string message_;
    const ZevraPropertyList& output_;
};

}
