#pragma once
// The loaded protocol definition: fields, property groups, send and receive
// templates, device and modem commands and device types, with the lookups the rest
// of the hub makes and the matching of a device to its type. Read-only once loaded.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "common/iless.h"
#include "dwserver/protocol/ZevraDeviceCommandInfo.h"
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"
#include "dwserver/protocol/ZevraDeviceTypeInfo.h"
#include "dwserver/protocol/ZevraDeviceTypeTemplate.h"
#include "dwserver/protocol/ZevraFieldList.h"
#include "dwserver/protocol/ZevraMessagePropertyList.h"
#include "dwserver/protocol/ZevraReceiveTemplate.h"
#include "dwserver/protocol/ZevraSendTemplate.h"

namespace Zevra {

class ZevraConfig {
public:
    using PropertyGroups = std::map<std::string, ZevraMessagePropertyList, iless>;
    using SendTemplates = std::map<std::string, std::shared_ptr<const ZevraSendTemplate>, iless>;
    using ReceiveTemplates = std::vector<std::shared_ptr<const ZevraReceiveTemplate>>;
    using CommandList = std::vector<std::shared_ptr<const ZevraDeviceCommandTemplate>>;
    using DeviceTypes = std::vector<std::shared_ptr<const ZevraDeviceTypeTemplate>>;

    ZevraConfig() = default;
    // Templates point at the field list inside, so the model stays where it is.
    ZevraConfig(const ZevraConfig&) = delete;
    ZevraConfig& operator=(const ZevraConfig&) = delete;

    // An empty path means "config.xml" beside the program. A missing file throws
    // FileNotFoundException, an unparsable one XmlException; bad elements are logged
    // and left out.
    void Load(const std::string& path);
    bool Empty() const { return path_.empty(); }
    const std::string& Path() const { return path_; }
    int Version() const;

    const ZevraFieldList& Fields() const { return fields_; }
    const ZevraField& Field(const std::string& name) const { return fields_.Field(name); }
    const ZevraSendTemplate& SendTemplate(const std::string& name) const;
    // The first receive template of that name in load order.
    const ZevraReceiveTemplate& ReceiveTemplate(const std::string& name) const;
    int ReceiveTemplateCount(int messageId) const;
    const ZevraReceiveTemplate& ReceiveTemplate(int messageId, int index) const;
    // The first unqualified device command of exactly that name (case included).
    const ZevraDeviceCommandTemplate& UnqualifiedCommand(const std::string& name) const;
    const std::vector<ZevraDeviceCommandInfo>& UnqualifiedCommands() const { return unqualifiedCommands_; }

    // Fills info from the first device type whose ranges hold the identity; false when none does.
    bool MatchDeviceTemplate(const ZevraDeviceIdentity& identity, bool isModem, ZevraDeviceTypeInfo& info) const;
    // The same, made once per identity and shared by every device of it; null when no type matches.
    std::shared_ptr<const ZevraDeviceTypeInfo> DeviceType(const ZevraDeviceIdentity& identity, bool isModem) const;
    // Adds the commands of the list that fit the device; the first of a name wins.
    void MatchDeviceCommands(const ZevraDeviceIdentity& identity, const NameSet& behaviors, const CommandList& commandList,
                             ZevraDeviceTypeInfo::Commands& commands) const;

    const PropertyGroups& PropertyGroupList() const { return propertyGroups_; }
    const SendTemplates& SendTemplateList() const { return sendTemplates_; }
    const ReceiveTemplates& ReceiveTemplateList() const { return receiveTemplates_; }
    const CommandList& DeviceCommands() const { return deviceCommands_; }
    const CommandList& TrxCommands() const { return trxCommands_; }
    const DeviceTypes& DeviceTypeList() const { return deviceTypes_; }

private:
    friend class ZevraConfigLoader;

    std::string path_;
    int version_ = 0;
    ZevraFieldList fields_;
    PropertyGroups propertyGroups_;
    SendTemplates sendTemplates_;
    ReceiveTemplates receiveTemplates_;
    std::map<int, ReceiveTemplates> receiveIndex_;
    CommandList deviceCommands_;
    CommandList trxCommands_;
    DeviceTypes deviceTypes_;
    std::vector<ZevraDeviceCommandInfo> unqualifiedCommands_;
    // A house has many devices of few identities: each keeps a pointer, not a copy.
    using TypeKey = std::tuple<int, int, int, bool>;
    mutable std::mutex typesMutex_;
    mutable std::map<TypeKey, std::shared_ptr<const ZevraDeviceTypeInfo>> types_;  // guarded by typesMutex_
};

}
