#pragma once
// The root of the device side: owns the protocol definition, the command layer (the
// modem link, or a stand-in in tests), the device list and the settings persistence,
// and gives each the one or two others it uses.
#include <memory>
#include <string>

#include "dwserver/modem/IZevraDeviceDirectory.h"
#include "dwserver/modem/LinkTimings.h"
#include "dwserver/network/IZevraDiagnostics.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/network/ZevraDevice.h"
#include "dwserver/protocol/ZevraConfig.h"

namespace Zevra {

class IZevraCommandLayer;
class ZevraDevice;
class ZevraDeviceList;
class ZevraSettings;

// No lock: used by one thread at a time, normally the service loop.
class ZevraNetwork : public IZevraNetwork, public IZevraDiagnostics, public IZevraDeviceDirectory {
public:
    // Commands run over the modem link; dataArrived (may be empty) is called on the
    // serial driver's thread when bytes arrive.
    explicit ZevraNetwork(std::function<void()> dataArrived = std::function<void()>());
    // Commands run through the given layer, which has no modem and no diagnostics:
    // for testing the device side alone.
    explicit ZevraNetwork(std::unique_ptr<IZevraCommandLayer> commands);
    // The link's waits and time-outs; set before Connect.
    void Timings(const LinkTimings& timings) override { timings_ = timings; }
    const LinkTimings& Timings() const { return timings_; }
    ~ZevraNetwork() override;
    ZevraNetwork(const ZevraNetwork&) = delete;
    ZevraNetwork& operator=(const ZevraNetwork&) = delete;

    void Close() override;
    void Connect(const std::string& connection) override;
    IZevraDevice& Device(int address) override;
    const IZevraDevice& Device(int address) const override;
    IZevraDeviceList& Devices() override;
    const IZevraDeviceList& Devices() const override;
    void LoadConfig(const std::string& path) override;
    void LoadSettings(const Xml::XmlNode& node) override;
    ZevraDevice& TrxDevice() override;
    const IZevraDevice& TrxDevice() const override;
    void SaveSettings(Xml::XmlWriter& writer) override;
    // One turn of the service loop: lets go of the devices removed during the last
    // turn, starts what must not start inside message dispatch, then runs the modem
    // link and the command queue.
    void Update() override;
    std::chrono::steady_clock::time_point NextTimeout() const override;
    bool LinkUp() const override;
    void OnLinkRestored(std::function<void()> restored) override { restored_ = std::move(restored); }

    // IZevraDiagnostics
    std::string Response() const override;
    void ClearResponse() override;
    void SendTestMessage(const std::string& bytes) override;
    void SetTestResponse(const std::string& name) override;
    bool IsUsingTestDriver() const override;

    // The modem link's view of the devices.
    const ZevraConfig& Config() const { return config_; }
    IZevraNetworkDevice* FindDevice(int address) override;
    // A device the modem reported as linked on its own; a device type missing from
    // the definition leaves it unidentified, with an error line.
    IZevraNetworkDevice& AddDevice(int address, const ZevraDeviceIdentity& identity) override;
    // A device the modem reported as unlinked; errors are logged, the device goes.
    void UnlinkDevice(IZevraNetworkDevice& device) override;

    IZevraCommandLayer& Commands() const { return *commands_; }
    ZevraDeviceList& DeviceList() const { return *devices_; }
    bool Connected() const { return connected_; }

private:
    void RequireConnection() const;

    // Construction order; destroyed in reverse.
    LinkTimings timings_;
    ZevraConfig config_;
    std::unique_ptr<IZevraCommandLayer> commands_;  // the modem link, or a stand-in
    IZevraDiagnostics* diagnostics_;                // the modem link's hooks, or those of no modem
    std::unique_ptr<ZevraDeviceList> devices_;      // its devices run their commands through commands_
    std::unique_ptr<ZevraSettings> settings_;
    std::string connection_;
    bool connected_ = false;  // set by Connect even when the attempt then fails
    bool linked_ = false;     // the modem link (or the stand-in) is open
    std::function<void()> restored_;
};

}
