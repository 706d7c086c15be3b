#pragma once
// Stands in for the device network around the modem link and the command layer: the
// shipped protocol definition, the real processor, queue and messenger, and devices
// that record what reaches them.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dwserver/commands/IZevraCommandNetwork.h"
#include "dwserver/commands/ZevraCommandProcessor.h"
#include "dwserver/commands/ZevraCommandQueue.h"
#include "dwserver/commands/ZevraCommandTarget.h"
#include "dwserver/modem/IZevraNetworkDevice.h"
#include "dwserver/modem/ZevraMessenger.h"
#include "dwserver/protocol/ZevraConfig.h"

namespace linktest {

struct SeenMessage {
    std::string command;
    int instance;
    std::string message;
    Zevra::ZevraPropertyList properties;
    std::string bytes;
};

struct SeenResult {
    std::string command;
    int instance;
    Zevra::ZevraPropertyList output;
    int messageOutputs;
};

class FakeDevice : public Zevra::IZevraNetworkDevice {
public:
    FakeDevice(int address, const Zevra::ZevraDeviceTypeInfo& info);

    int Address() const override { return address_; }
    Zevra::ZevraPropertyList& Properties() override { return properties_; }
    const Zevra::ZevraDeviceTypeInfo& DeviceTypeInfo() const override { return info_; }
    void OnCommandComplete(Zevra::ZevraCommandResult& result) override;
    void OnCommandFailed(Zevra::ZevraCommandResult& result) override;
    void OnMessage(Zevra::ZevraMessageResult& result, const std::string& bytes) override;

    std::vector<SeenMessage> messages;
    std::vector<SeenResult> completed;
    std::vector<SeenResult> failed;
    // Make OnMessage or OnCommandComplete throw, as a failing listener would.
    bool throwOnMessage = false;
    bool throwOnComplete = false;

private:
    int address_;
    Zevra::ZevraDeviceTypeInfo info_;
    Zevra::ZevraPropertyList properties_;
};

class TestNetwork : public Zevra::IZevraCommandNetwork {
public:
    static constexpr int CONSTANT_Trx = 0x112233;

    // Loads config/config.xml of the source tree, or the definition at configPath.
    explicit TestNetwork(const std::string& configPath = std::string());

    const Zevra::ZevraConfig& Config() const override { return config_; }
    Zevra::ZevraCommandProcessor& CommandProcessor() override { return processor_; }
    Zevra::ZevraMessenger& Messenger() override { return messenger_; }
    Zevra::ZevraCommandQueue& CommandQueue() override { return queue_; }
    Zevra::IZevraNetworkDevice* FindDevice(int address) override;
    Zevra::IZevraNetworkDevice& TrxDevice() override;
    Zevra::IZevraNetworkDevice& AddDevice(int address, const Zevra::ZevraDeviceIdentity& identity) override;
    void UnlinkDevice(Zevra::IZevraNetworkDevice& device) override;

    // A device the hub already knows, identified as the identity's type; the modem's
    // address gives the modem's device.
    FakeDevice& Known(int address, const Zevra::ZevraDeviceIdentity& identity);
    FakeDevice& Device(int address) { return *devices_.at(address); }
    // The device's command of that name, or the unqualified one.
    const Zevra::ZevraDeviceCommandTemplate& Command(FakeDevice& device, const std::string& name) const;
    // Queues a command with its own target; the target lives as long as the network.
    Zevra::ZevraCommandTarget& Enqueue(FakeDevice& device, const std::string& name,
                                       const Zevra::ZevraPropertyList& input = Zevra::ZevraPropertyList());
    // Queues a command and waits for it, as a synchronous caller does.
    Zevra::ZevraCommandTarget& Run(FakeDevice& device, const std::string& name,
                                   const Zevra::ZevraPropertyList& input = Zevra::ZevraPropertyList());

    // Read at each use: a test may shorten them before it starts.
    Zevra::LinkTimings timings;
    std::vector<int> added;
    std::vector<int> unlinked;
    std::shared_ptr<Zevra::IAsyncResult> lastHandle;

private:
    Zevra::ZevraConfig config_;
    Zevra::ZevraCommandProcessor processor_;
    Zevra::ZevraCommandQueue queue_;
    Zevra::ZevraMessenger messenger_;
    std::map<int, std::unique_ptr<FakeDevice>> devices_;
    std::vector<std::unique_ptr<Zevra::ZevraCommandTarget>> targets_;
};

// The identities of the devices the tests use.
inline Zevra::ZevraDeviceIdentity SwitchIdentity() { return Zevra::ZevraDeviceIdentity(0x02, 0x2A, 0x45); }
inline Zevra::ZevraDeviceIdentity DimmerIdentity() { return Zevra::ZevraDeviceIdentity(0x01, 0x20, 0x45); }
inline Zevra::ZevraDeviceIdentity TrxIdentity() { return Zevra::ZevraDeviceIdentity(0x03, 0x15, 0x9B); }

}
