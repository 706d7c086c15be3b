#pragma once
// How devices get their commands run: by the command queue and processor over the
// modem link, or by a scripted stand-in when the device side is tested alone.
#include <chrono>
#include <memory>
#include <string>

#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

class IAsyncResult;
class IZevraCommandResultNotify;
class ZevraDevice;
class ZevraDeviceCommandTemplate;

// The error of a command that cannot reach the modem.
inline const char* LinkDownMessage() { return "The TRX link is down: the modem's serial port is closed; the hub is opening it again."; }

class IZevraCommandLayer {
public:
    virtual ~IZevraCommandLayer() = default;
    // Opens the way to the modem; returns the modem's answer ("FromAddress",
    // "DevCat", "SubCat", "FirmwareVersion").
    virtual ZevraPropertyList Open(const std::string& connection) = 0;
    virtual void Close() = 0;
    // Queues the command; how it ends reaches the device and then notify.
    virtual std::shared_ptr<IAsyncResult> Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                                  const ZevraPropertyList& input, IZevraCommandResultNotify& notify) = 0;
    // One turn: frame and dispatch what the modem sent, then start or watch a command.
    virtual void Update() = 0;
    // Forgets the device's running and queued commands.
    virtual void OnRemove(ZevraDevice& device) = 0;
    // False while the way to the modem is lost; commands then fail at once.
    virtual bool LinkUp() const { return true; }
    // When Update must next run although nothing arrived (a time-out); max: never.
    virtual std::chrono::steady_clock::time_point NextTimeout() const
    {
        return std::chrono::steady_clock::time_point::max();
    }
};

}
