#pragma once
// Everything that happens on devices: finished commands and received messages.
namespace Zevra {

class ZevraCommandResult;
class ZevraMessageResult;

class IZevraDeviceEvents {
public:
    virtual ~IZevraDeviceEvents() = default;
    virtual void OnCommandComplete(ZevraCommandResult& result) = 0;
    virtual void OnCommandFailed(ZevraCommandResult& result) = 0;
    virtual void OnMessage(ZevraMessageResult& result) = 0;
};

}
