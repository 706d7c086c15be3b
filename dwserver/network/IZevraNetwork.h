#pragma once
// The device side of the hub: protocol definition, modem link, command execution,
// devices and their link tables, and the settings of devices and links. The modem
// link's test hooks are apart, in IZevraDiagnostics.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "dwserver/network/IZevraDevice.h"
#include "dwserver/modem/LinkTimings.h"
#include "dwserver/network/IZevraDeviceList.h"

namespace Xml {
class XmlNode;
class XmlWriter;
}

namespace Zevra {

class IZevraNetwork {
public:
    virtual ~IZevraNetwork() = default;

    virtual void Close() = 0;
    virtual void Connect(const std::string& connection) = 0;
    virtual IZevraDevice& Device(int address) = 0;
    virtual const IZevraDevice& Device(int address) const = 0;
    virtual IZevraDeviceList& Devices() = 0;
    virtual const IZevraDeviceList& Devices() const = 0;
    virtual void LoadConfig(const std::string& path) = 0;
    virtual void LoadSettings(const Xml::XmlNode& node) = 0;
    virtual IZevraDevice& TrxDevice() = 0;
    virtual const IZevraDevice& TrxDevice() const = 0;
    virtual void SaveSettings(Xml::XmlWriter& writer) = 0;
    virtual void Update() = 0;
    // When Update must next run although no event came (a command's time-out); max: not before an event.
    virtual std::chrono::steady_clock::time_point NextTimeout() const = 0;
    // The link's waits and time-outs; set before Connect.
    virtual void Timings(const LinkTimings& timings) = 0;
    // False while the modem's port is lost and not yet opened again; commands then
    // fail at once.
    virtual bool LinkUp() const = 0;
    // Called from Update once the modem is back after its port was lost: the place
    // to start the modem's start-up commands (on a task of their own, as they wait).
    virtual void OnLinkRestored(std::function<void()> restored) = 0;
};

// dataArrived is called on the serial driver's thread when bytes arrive: it wakes
// whoever runs Update.
std::shared_ptr<IZevraNetwork> CreateZevraNetwork(std::function<void()> dataArrived = std::function<void()>());

}
