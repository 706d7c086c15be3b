#include "dwserver/network/ZevraNetwork.h"

#include <algorithm>

#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/network/IZevraCommandLayer.h"
#include "dwserver/network/ZevraDeviceList.h"
#include "dwserver/network/ZevraQueueCommandLayer.h"
#include "dwserver/network/ZevraSettings.h"

namespace Zevra {

namespace {
// The diagnostics of a network whose command layer has no modem.
class NoModemDiagnostics : public IZevraDiagnostics {
public:
    std::string Response() const override { return std::string(); }
    void ClearResponse() override {}
    void SendTestMessage(const std::string&) override { Refuse(); }
    void SetTestResponse(const std::string&) override { Refuse(); }
    bool IsUsingTestDriver() const override { return false; }

private:
    [[noreturn]] static void Refuse() { throw InvalidOperationException("The network has no modem link."); }
};

NoModemDiagnostics noModem;
}

std::shared_ptr<IZevraNetwork> CreateZevraNetwork(std::function<void()> dataArrived)
{
    return std::make_shared<ZevraNetwork>(std::move(dataArrived));
}

// The modem link reaches the devices through this network; it keeps the reference
// and uses it only once connected.
ZevraNetwork::ZevraNetwork(std::function<void()> dataArrived)
    : commands_(std::make_unique<ZevraQueueCommandLayer>(config_, *this, timings_, std::move(dataArrived))),
      diagnostics_(static_cast<ZevraQueueCommandLayer*>(commands_.get())),
      devices_(std::make_unique<ZevraDeviceList>(config_, *commands_)),
      settings_(std::make_unique<ZevraSettings>(config_, *devices_))
{
    static_cast<ZevraQueueCommandLayer*>(commands_.get())->OnLinkRestored([this] {
        if (restored_) restored_();
    });
}

ZevraNetwork::ZevraNetwork(std::unique_ptr<IZevraCommandLayer> commands)
    : commands_(commands ? std::move(commands) : throw ArgumentNullException("commands")),
      diagnostics_(&noModem),
      devices_(std::make_unique<ZevraDeviceList>(config_, *commands_)),
      settings_(std::make_unique<ZevraSettings>(config_, *devices_))
{
}

ZevraNetwork::~ZevraNetwork()
{
    try {
        Close();
    } catch (const Exception& e) {
        Log::Write(Log::Error, "ERROR: " + e.Message());
    }
}

void ZevraNetwork::RequireConnection() const
{
    if (!connected_) throw InvalidOperationException("Network is in an unconnected state.");
}

void ZevraNetwork::Connect(const std::string& connection)
{
    if (connected_) throw InvalidOperationException();
    connected_ = true;
    connection_ = connection;
    if (config_.Empty()) config_.Load(std::string());
    std::string shown = connection;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    Log::Write("Connecting to " + shown + "...");
    const ZevraPropertyList trx = commands_->Open(connection);
    linked_ = true;
    devices_->Initialize(trx);
}

void ZevraNetwork::Close()
{
    if (!connected_) return;
    Log::Write("Disconnecting...");
    connected_ = false;
    if (linked_) {
        linked_ = false;
        commands_->Close();
    }
}

void ZevraNetwork::Update()
{
    devices_->Update();
    if (linked_) commands_->Update();
}

bool ZevraNetwork::LinkUp() const { return !linked_ || commands_->LinkUp(); }

std::chrono::steady_clock::time_point ZevraNetwork::NextTimeout() const
{
    return linked_ ? commands_->NextTimeout() : std::chrono::steady_clock::time_point::max();
}

IZevraDevice& ZevraNetwork::Device(int address) { return devices_->Device(address); }
const IZevraDevice& ZevraNetwork::Device(int address) const { return devices_->Device(address); }
IZevraDeviceList& ZevraNetwork::Devices() { return *devices_; }
const IZevraDeviceList& ZevraNetwork::Devices() const { return *devices_; }
ZevraDevice& ZevraNetwork::TrxDevice() { return devices_->TrxDevice(); }
const IZevraDevice& ZevraNetwork::TrxDevice() const { return devices_->TrxDevice(); }

void ZevraNetwork::LoadConfig(const std::string& path) { config_.Load(path); }
void ZevraNetwork::LoadSettings(const Xml::XmlNode& node) { settings_->Load(node); }
void ZevraNetwork::SaveSettings(Xml::XmlWriter& writer) { settings_->Save(writer); }

std::string ZevraNetwork::Response() const { return diagnostics_->Response(); }
void ZevraNetwork::ClearResponse() { diagnostics_->ClearResponse(); }

bool ZevraNetwork::IsUsingTestDriver() const
{
    RequireConnection();
    return diagnostics_->IsUsingTestDriver();
}

void ZevraNetwork::SetTestResponse(const std::string& name)
{
    RequireConnection();
    diagnostics_->SetTestResponse(name);
}

void ZevraNetwork::SendTestMessage(const std::string& bytes)
{
    RequireConnection();
    diagnostics_->SendTestMessage(bytes);
}

IZevraNetworkDevice* ZevraNetwork::FindDevice(int address)
{
    return devices_->ContainsDevice(address) ? &devices_->Device(address) : nullptr;
}

IZevraNetworkDevice& ZevraNetwork::AddDevice(int address, const ZevraDeviceIdentity& identity)
{
    return devices_->AddJoined(address, identity);
}

void ZevraNetwork::UnlinkDevice(IZevraNetworkDevice& device)
{
    ZevraDevice& unlinked = dynamic_cast<ZevraDevice&>(device);
    try {
        devices_->UnlinkTrx(unlinked);
    } catch (const Exception& e) {
        Log::Write(Log::Error, "ERROR: Device " + unlinked.ToString() + " could not be unlinked. " + e.Message());
    }
    unlinked.OnRemove();
}

}
