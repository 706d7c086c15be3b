#pragma once
// The command layer of a connected hub: the modem link. It owns the messenger (with
// the bridge and the serial port), the command queue and the command processor and
// is the one place they reach each other through; the devices it reaches through
// the directory the network gives it. It also carries the link's diagnostic hooks.
#include <functional>

#include "dwserver/commands/IZevraCommandNetwork.h"
#include "dwserver/commands/ZevraCommandQueue.h"
#include "dwserver/modem/LinkTimings.h"
#include "dwserver/modem/ZevraMessenger.h"
#include "dwserver/network/IZevraCommandLayer.h"
#include "dwserver/network/IZevraDiagnostics.h"

namespace Zevra {

class ZevraQueueCommandLayer : public IZevraCommandLayer, public IZevraDiagnostics, private IZevraCommandNetwork {
public:
    // The definition, the directory and the timings outlive the layer; dataArrived:
    // see ZevraTrxBridge.
    ZevraQueueCommandLayer(const ZevraConfig& config, IZevraDeviceDirectory& devices, const LinkTimings& timings,
                           std::function<void()> dataArrived);

    // IZevraCommandLayer
    ZevraPropertyList Open(const std::string& connection) override;
    void Close() override;
    std::shared_ptr<IAsyncResult> Enqueue(ZevraDevice& device, const ZevraDeviceCommandTemplate& command,
                                          const ZevraPropertyList& input, IZevraCommandResultNotify& notify) override;
    void Update() override;
    void OnRemove(ZevraDevice& device) override;
    std::chrono::steady_clock::time_point NextTimeout() const override;
    bool LinkUp() const override { return messenger_.LinkUp(); }
    // Called from Update when the modem is back after its port was lost and opened
    // again; it must not wait for commands itself.
    void OnLinkRestored(std::function<void()> restored) { restored_ = std::move(restored); }

    // IZevraDiagnostics
    std::string Response() const override { return messenger_.Response(); }
    void ClearResponse() override { messenger_.ClearResponse(); }
    void SendTestMessage(const std::string& bytes) override;
    void SetTestResponse(const std::string& name) override { messenger_.SetTestResponse(name); }
    bool IsUsingTestDriver() const override { return messenger_.IsUsingTestDriver(); }

private:
    // IZevraCommandNetwork: what the parts reach.
    const ZevraConfig& Config() const override { return config_; }
    ZevraCommandProcessor& CommandProcessor() override { return processor_; }
    ZevraMessenger& Messenger() override { return messenger_; }
    ZevraCommandQueue& CommandQueue() override { return queue_; }
    IZevraNetworkDevice* FindDevice(int address) override { return devices_.FindDevice(address); }
    IZevraNetworkDevice& TrxDevice() override { return devices_.TrxDevice(); }
    IZevraNetworkDevice& AddDevice(int address, const ZevraDeviceIdentity& identity) override
    {
        return devices_.AddDevice(address, identity);
    }
    void UnlinkDevice(IZevraNetworkDevice& device) override { devices_.UnlinkDevice(device); }

    const ZevraConfig& config_;
    IZevraDeviceDirectory& devices_;
    // Construction order; each refers to the layer, none to another directly.
    ZevraCommandProcessor processor_;
    ZevraCommandQueue queue_;
    ZevraMessenger messenger_;
    bool linkUp_ = true;  // as seen at the end of the last Update
    std::function<void()> restored_;
};

}
