#pragma once
// One Zevra device at a 24-bit address, the modem included: its type, commands,
// stored properties, name and location, link table and last received message.
#include <memory>
#include <string>
#include <vector>

#include "dwserver/modem/IZevraNetworkDevice.h"
#include "dwserver/network/IZevraDevice.h"
#include "dwserver/network/ZevraChecksumRequest.h"
#include "dwserver/network/ZevraDeviceLinkRecordset.h"
#include "dwserver/protocol/ZevraDeviceTypeInfo.h"

namespace Zevra {

class IZevraDeviceEvents;
class ZevraCommandResult;
class IZevraCommandLayer;
class ZevraConfig;
class ZevraDeviceList;
class ZevraMessageResult;

// Owned by the device list through shared pointers; a device removed from the list
// lives on while a caller still holds it.
class ZevraDevice : public IZevraDevice, public IZevraNetworkDevice {
public:
    // The protocol definition, the list and the command layer outlive the device.
    ZevraDevice(int address, const ZevraConfig& config, ZevraDeviceList& list, IZevraCommandLayer& commands);
    ZevraDevice(const ZevraDevice&) = delete;
    ZevraDevice& operator=(const ZevraDevice&) = delete;

    int Address() const override { return address_; }
    std::shared_ptr<IAsyncResult> BeginCommand(const std::string& name, const ZevraPropertyList& input,
                                               IZevraCommandResultNotify& notify) override;
    void ClearControllerLink(IZevraDevice& other, int group) override;
    void ClearResponderLink(IZevraDevice& other, int group) override;
    void Command(const std::string& name) override;
    void Command(const std::string& name, const ZevraPropertyList& input) override;
    void Command(const std::string& name, const ZevraPropertyList& input, ZevraPropertyList& output) override;
    void Command(const std::string& name, const ZevraPropertyList& input, ZevraPropertyListArray& output) override;
    const ZevraDeviceCommandInfo& CommandInfo(const std::string& name) const override;
    std::string Commands() const override;
    const std::vector<ZevraDeviceCommandInfo>& CommandInfos() const override;
    bool ContainsProperty(const std::string& name) const override;
    ZevraDeviceLinkRecord& ControllerLink(IZevraDevice& other, int group) override;
    std::string DeviceTypeName() const override { return typeInfo_->name; }
    std::string DisplayName() const override;
    bool HasControllerLink(IZevraDevice& other, int group) const override;
    bool HasResponderLink(IZevraDevice& other, int group) const override;
    bool Identify() override;
    const ZevraDeviceIdentity& Identity() const override { return typeInfo_->identity; }
    bool IsCommandSupported(const std::string& name) const override;
    bool IsIdentified() const override { return !typeInfo_->name.empty(); }
    IZevraDeviceLinkRecordset& Links() override { return links_; }
    const IZevraDeviceLinkRecordset& Links() const override { return links_; }
    std::string Location() const override { return location_; }
    void Location(const std::string& location) override { location_ = location; }
    std::string Name() const override { return name_; }
    void Name(const std::string& name) override { name_ = name; }
    ZevraPropertyList& Properties() override { return properties_; }
    const ZevraPropertyList& Properties() const override { return properties_; }
    void Property(const std::string& name, int value) override;
    int Property(const std::string& name) const override;
    void Remove() override;
    bool Removing() const override { return removing_; }
    ZevraDeviceLinkRecord& ResponderLink(IZevraDevice& other, int group) override;
    ZevraCommandOutcome RunCommand(const std::string& name, const ZevraPropertyList& input) override;
    ZevraCommandOutcome RequireCommand(const std::string& name, const ZevraPropertyList& input) override;
    std::string Response() const override { return response_; }
    void SetCategory(const ZevraDeviceIdentity& identity) override;
    void SetControllerLink(IZevraDevice& other, int group, int data1, int data2, int data3) override;
    void SetResponderLink(IZevraDevice& other, int group, int data1, int data2, int data3) override;
    void Synchronize() override;
    std::string ToString() const override;

    // Reported by the command layer and the messenger; passed on to the listeners.
    void OnCommandComplete(ZevraCommandResult& result) override;
    void OnCommandFailed(ZevraCommandResult& result) override;
    void OnMessage(ZevraMessageResult& result, const std::string& bytes) override;
    const ZevraDeviceTypeInfo& DeviceTypeInfo() const override { return *typeInfo_; }

    // Ends the removal: no command of the device runs any more, and the list lets it go.
    void OnRemove();
    void Removing(bool removing) { removing_ = removing; }
    const ZevraConfig& Config() const { return config_; }
    bool IsTrxDevice() const;

    // Defines "Device.Checksum" from the engine version when the device has none yet;
    // waits for the answer.
    void SetChecksum();
    // The same without waiting, for places that must not block (a device that joined
    // on its own); the answer defines the property when it arrives.
    void RequestChecksum();
    // "Device.Checksum" from the engine version the device reported.
    void DefineChecksum();

private:
    void RequireIdentified() const;
    const ZevraDeviceCommandTemplate& FindCommand(const std::string& name) const;
    const ZevraDeviceCommandInfo* FindCommandInfo(const std::string& name) const;
    std::string PropertyCommandName(const std::string& name) const;
    void ApplyType(std::shared_ptr<const ZevraDeviceTypeInfo> info);

    const ZevraConfig& config_;
    ZevraDeviceList& list_;       // the list that holds it; also its events' way out
    IZevraCommandLayer& commandLayer_;
    int address_;
    std::string name_;
    std::string location_;
    std::string response_;
    std::shared_ptr<const ZevraDeviceTypeInfo> typeInfo_;  // shared with the devices of the same identity; never null
    ZevraPropertyList properties_;
    bool removing_ = false;
    ZevraDeviceLinkRecordset links_;      // refers back to this device
    ZevraChecksumRequest checksumRequest_;  // the notify target of RequestChecksum
};

}
