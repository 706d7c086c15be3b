#pragma once
// A device as the modem link and the command layer reach it: its address, stored facts
// and type, and where its messages and command results go. The devices of the device
// network implement it; they outlive every command and result that refers to them.
#include <string>

#include "dwserver/protocol/ZevraDeviceTypeInfo.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

class ZevraCommandResult;
class ZevraMessageResult;

class IZevraNetworkDevice {
public:
    virtual ~IZevraNetworkDevice() = default;
    virtual int Address() const = 0;
    virtual ZevraPropertyList& Properties() = 0;
    virtual const ZevraDeviceTypeInfo& DeviceTypeInfo() const = 0;
    virtual void OnCommandComplete(ZevraCommandResult& result) = 0;
    virtual void OnCommandFailed(ZevraCommandResult& result) = 0;
    // bytes: the message as hexadecimal text without separators.
    virtual void OnMessage(ZevraMessageResult& result, const std::string& bytes) = 0;
};

}
