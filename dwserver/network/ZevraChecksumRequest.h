#pragma once
// Asks a device for its engine version without waiting, and defines the device's
// "Device.Checksum" from the answer when it arrives.
#include "dwserver/commands/IZevraCommandResultNotify.h"

namespace Zevra {

class ZevraDevice;

class ZevraChecksumRequest : public IZevraCommandResultNotify {
public:
    // A member of the device; the device's removal drops the command before the device goes.
    explicit ZevraChecksumRequest(ZevraDevice& device) : device_(device) {}

    // Does nothing while an earlier request is still under way.
    void Begin();
    bool Running() const { return running_; }

    void OnCommandComplete(ZevraCommandResult& result) override;
    void OnCommandFailed(ZevraCommandResult& result) override;

private:
    ZevraDevice& device_;
    bool running_ = false;
};

}
