/*
 * Implements the command network for tests: FakeDevice objects, kept by address, are built from
 * the configuration's template that matches an identity and record every completion, failure and
 * message they get. The real processor, queue and messenger work on this network with its timings.
 * Enqueue gives each command a target owned here and keeps the queue's handle in lastHandle, which
 * Run then waits on.
 */
#include "tests/link/TestNetwork.h"

#include "common/Exception.h"
#include "dwserver/commands/ZevraCommandResult.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/protocol/ZevraUtilities.h"

namespace linktest {

using namespace Zevra;

FakeDevice::FakeDevice(int address, const ZevraDeviceTypeInfo& info) : address_(address), info_(info)
{
    properties_.CopyFrom(info.properties, true, std::string());
}

void FakeDevice::OnCommandComplete(ZevraCommandResult& result)
{
    // Recorded before the optional throw, so a test sees the call even when the listener fails.
    completed.push_back({result.Command(), result.CommandInstance(), result.Output(), result.MessageOutput().Count()});
    if (throwOnComplete) throw InvalidOperationException("listener failed");
}

void FakeDevice::OnCommandFailed(ZevraCommandResult& result)
{
    failed.push_back({result.Command(), result.CommandInstance(), result.Output(), result.MessageOutput().Count()});
}

void FakeDevice::OnMessage(ZevraMessageResult& result, const std::string& bytes)
{
    messages.push_back({result.Command(), result.CommandInstance(), result.Message(), result.Output(), bytes});
    if (throwOnMessage) throw InvalidOperationException("listener failed");
}

// Members are built in declaration order, so timings exists before processor_ and messenger_ are
// given it; the definition is loaded into config_ only in the body, after all members are built.
TestNetwork::TestNetwork(const std::string& configPath)
    : processor_(*this, timings), queue_(*this), messenger_(*this, timings)
{
    config_.Load(configPath.empty() ? std::string(HUB_SOURCE_DIR) + "/config/config.xml" : configPath);
}

IZevraNetworkDevice* TestNetwork::FindDevice(int address)
{
    auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : it->second.get();
}

IZevraNetworkDevice& TestNetwork::TrxDevice()
{
    auto it = devices_.find(CONSTANT_Trx);
    // Unlike FindDevice, a missing modem device throws rather than returning null.
    if (it == devices_.end()) throw InvalidOperationException();
    return *it->second;
}

IZevraNetworkDevice& TestNetwork::AddDevice(int address, const ZevraDeviceIdentity& identity)
{
    added.push_back(address);
    return Known(address, identity);
}

void TestNetwork::UnlinkDevice(IZevraNetworkDevice& device)
{
    const int address = device.Address();
    unlinked.push_back(address);
    // Processor and queue hear of the removal while the device still exists; erasing it destroys
    // it.
    processor_.OnRemove(device);
    queue_.OnRemove(device);
    devices_.erase(address);
}

FakeDevice& TestNetwork::Known(int address, const ZevraDeviceIdentity& identity)
{
    ZevraDeviceTypeInfo info;
    if (!config_.MatchDeviceTemplate(identity, address == CONSTANT_Trx, info))
        throw KeyNotFoundException("Could not match device template for device " + ZevraUtilities::FormatAddress(address));
    auto& slot = devices_[address];
    // An address already known gets a new device, replacing the old one.
    slot = std::make_unique<FakeDevice>(address, info);
    return *slot;
}

const ZevraDeviceCommandTemplate& TestNetwork::Command(FakeDevice& device, const std::string& name) const
{
    auto it = device.DeviceTypeInfo().commands.find(name);
    if (it != device.DeviceTypeInfo().commands.end()) return *it->second;
    return config_.UnqualifiedCommand(name);
}

ZevraCommandTarget& TestNetwork::Enqueue(FakeDevice& device, const std::string& name, const ZevraPropertyList& input)
{
    // Each target sits behind its own pointer, so the reference returned stays valid as targets_
    // grows.
    targets_.push_back(std::make_unique<ZevraCommandTarget>());
    ZevraCommandTarget& target = *targets_.back();
    lastHandle = queue_.Enqueue(device, Command(device, name), input, target);
    return target;
}

ZevraCommandTarget& TestNetwork::Run(FakeDevice& device, const std::string& name, const ZevraPropertyList& input)
{
    ZevraCommandTarget& target = Enqueue(device, name, input);
    lastHandle->Wait();
    return target;
}

}
