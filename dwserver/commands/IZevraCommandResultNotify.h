#pragma once

namespace Zevra {

class ZevraCommandResult;

// Where a queued command's outcome goes besides the device's listeners.
class IZevraCommandResultNotify {
public:
    virtual ~IZevraCommandResultNotify() = default;
    virtual void OnCommandComplete(ZevraCommandResult& result) = 0;
    virtual void OnCommandFailed(ZevraCommandResult& result) = 0;
};

}
