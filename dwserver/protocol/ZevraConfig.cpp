#include "dwserver/protocol/ZevraConfig.h"

#include <cstdio>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/xml/Xml.h"
#include "dwserver/protocol/ZevraConfigLoader.h"

namespace Zevra {

void ZevraConfig::Load(const std::string& path)
{
    Log::Write((boost::format("Loading config '%s'...") % (path.empty() ? std::string("config.xml") : path)).str());
    path_ = path.empty() ? Utilities::GetResourcePath("config.xml") : path;
    {
        std::lock_guard<std::mutex> lock(typesMutex_);
        types_.clear();
    }

    Xml::XmlDocument document;
    document.Load(path_);
    int version = 0;
    version_ = Utilities::TryParseHex(document.GetAttribute("Version"), version) ? version : 0;
    ZevraConfigLoader(*this).Load(document);
}

int ZevraConfig::Version() const
{
    if (Empty()) throw InvalidOperationException("No configuration loaded.");
    return version_;
}

const ZevraSendTemplate& ZevraConfig::SendTemplate(const std::string& name) const
{
    auto it = sendTemplates_.find(name);
    if (it == sendTemplates_.end()) throw KeyNotFoundException(name);
    return *it->second;
}

const ZevraReceiveTemplate& ZevraConfig::ReceiveTemplate(const std::string& name) const
{
    for (const auto& receive : receiveTemplates_)
        if (iequals(receive->Name(), name)) return *receive;
    throw KeyNotFoundException(name);
}

int ZevraConfig::ReceiveTemplateCount(int messageId) const
{
    auto it = receiveIndex_.find(messageId);
    return it == receiveIndex_.end() ? 0 : static_cast<int>(it->second.size());
}

const ZevraReceiveTemplate& ZevraConfig::ReceiveTemplate(int messageId, int index) const
{
    auto it = receiveIndex_.find(messageId);
    if (it == receiveIndex_.end()) {
        char key[16];
        std::snprintf(key, sizeof key, "%02X", static_cast<unsigned int>(messageId));
        throw KeyNotFoundException(key);
    }
    if (index < 0 || index >= static_cast<int>(it->second.size())) throw ArgumentOutOfRangeException("index");
    return *it->second[index];
}

const ZevraDeviceCommandTemplate& ZevraConfig::UnqualifiedCommand(const std::string& name) const
{
    for (const auto& command : deviceCommands_)
        if (command->Unqualified() && command->Name() == name) return *command;
    throw KeyNotFoundException(name);
}

bool ZevraConfig::MatchDeviceTemplate(const ZevraDeviceIdentity& identity, bool isModem, ZevraDeviceTypeInfo& info) const
{
    for (const auto& type : deviceTypes_) {
        if (!type->MatchTemplate(identity)) continue;
        info.Clear();
        info.identity = identity;
        info.identity.Sku(type->Sku());
        info.name = type->Name();
        info.groups = type->Groups();
        std::vector<std::string> behaviors;
        Utilities::Split(type->Behaviors(), behaviors);
        info.behaviors.insert(behaviors.begin(), behaviors.end());
        MatchDeviceCommands(identity, info.behaviors, isModem ? trxCommands_ : deviceCommands_, info.commands);
        for (const auto& command : info.commands) info.commandInfos.emplace_back(command.second->Name(), command.second->Input());
        info.properties.CopyFrom(type->Properties(), true, std::string());
        return true;
    }
    return false;
}

std::shared_ptr<const ZevraDeviceTypeInfo> ZevraConfig::DeviceType(const ZevraDeviceIdentity& identity, bool isModem) const
{
    const TypeKey key(identity.DevCat(), identity.SubCat(), identity.FirmwareVersion(), isModem);
    std::lock_guard<std::mutex> lock(typesMutex_);
    const auto found = types_.find(key);
    if (found != types_.end()) return found->second;
    auto info = std::make_shared<ZevraDeviceTypeInfo>();
    std::shared_ptr<const ZevraDeviceTypeInfo> shared;
    if (MatchDeviceTemplate(identity, isModem, *info)) shared = std::move(info);
    types_.emplace(key, shared);
    return shared;
}

void ZevraConfig::MatchDeviceCommands(const ZevraDeviceIdentity& identity, const NameSet& behaviors, const CommandList& commandList,
                                      ZevraDeviceTypeInfo::Commands& commands) const
{
    for (const auto& command : commandList) {
        if (commands.count(command->Name())) continue;
        bool taken;
        if (command->Behavior().empty()) {
            taken = command->MatchTemplate(identity);
        } else {
            // The behavior name must match exactly, although the set itself ignores case.
            taken = false;
            for (const auto& behavior : behaviors)
                if (command->MatchTemplate(behavior)) { taken = true; break; }
        }
        if (taken) commands.emplace(command->Name(), command);
    }
}

}
