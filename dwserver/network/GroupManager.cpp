#include "dwserver/network/GroupManager.h"

#include <boost/lexical_cast.hpp>

#include "common/Exception.h"
#include "common/Utilities.h"
#include "common/xml/XmlDocument.h"
#include "common/xml/XmlWriter.h"
#include "dwserver/network/GroupLinkEditor.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/network/ZevraSettingsElements.h"
#include "dwserver/protocol/ZevraUtilities.h"

namespace Zevra {

namespace {
const int firstGroup = 2;
const int lastGroup = 255;
}

IZevraDeviceLinkRecordset& GroupManager::TrxLinks() { return network_.TrxDevice().Links(); }

const std::map<int, int>& GroupManager::KnownControllers(int group) const
{
    static const std::map<int, int> none;
    const auto it = controllers_.find(group);
    return it != controllers_.end() ? it->second : none;
}

void GroupManager::FindGroupMembers(const IZevraDeviceLinkRecordset& table, int group, MemberMap& controllers,
                                    MemberMap& responders)
{
    const int count = table.Count();
    for (int i = 0; i < count; ++i) {
        const ZevraDeviceLinkRecord& record = table.At(i);
        if (record.Group() != group) continue;
        if (record.LinkType() == ZevraDeviceLinkType::Controller) controllers.emplace(record.Address(), i);
        else if (record.LinkType() == ZevraDeviceLinkType::Responder) responders.emplace(record.Address(), i);
    }
}

std::vector<int> GroupManager::Members(int group)
{
    MemberMap controllers, responders;
    FindGroupMembers(TrxLinks(), group, controllers, responders);
    std::vector<int> members;
    for (const auto& entry : controllers) members.push_back(entry.first);
    return members;
}

bool GroupManager::GroupExists(int group)
{
    const IZevraDeviceLinkRecordset& links = TrxLinks();
    int index = 0;
    return links.Size() > 0 && links.FindControllerLink(-1, group, index);
}

void GroupManager::RequireGroup(int group)
{
    if (!GroupExists(group)) throw KeyNotFoundException(std::to_string(group));
}

int GroupManager::NextAvailableGroup()
{
    std::set<int> used;
    GroupList(used);
    for (int group = firstGroup; group <= lastGroup; ++group)
        if (!used.count(group)) return group;
    throw OutOfMemoryException();
}

bool GroupManager::GroupList(std::set<int>& groups)
{
    const IZevraDeviceLinkRecordset& links = TrxLinks();
    const int count = links.Count();
    for (int i = 0; i < count; ++i) groups.insert(links.At(i).Group());
    return !groups.empty();
}

void GroupManager::ReadMembers(const json_object_node& object, std::vector<GroupMember>& members)
{
    if (object.is_defined("members")) {
        if (!object.get_node("members")->is_array()) throw ArgumentException("members");
        GroupMember::Parse(object.get_array("members"), members);
    }
    if (members.empty()) throw ArgumentException("members", "A group must contain one or more members.");
}

std::vector<int> GroupManager::ApplyMembers(int group, const std::vector<GroupMember>& members)
{
    GroupLinkEditor editor(network_);
    std::vector<int> addresses;
    std::map<int, int> controllers;
    for (const auto& member : members) {
        addresses.push_back(member.address);
        if (member.controller) controllers[member.address] = member.OwnGroup();
    }

    std::set<int> groups;
    GroupList(groups);
    std::set<GroupLink> kept = editor.Needed(group, addresses, controllers);
    for (int other : groups) {
        if (other == group || !GroupExists(other)) continue;
        const std::set<GroupLink> needed = editor.Needed(other, Members(other), KnownControllers(other));
        kept.insert(needed.begin(), needed.end());
    }
    std::set<GroupLink> released;
    for (const auto& link : editor.Needed(group, Members(group), KnownControllers(group)))
        if (!kept.count(link)) released.insert(link);

    editor.Free(released);
    editor.SetMemberLinks(group, members);
    std::vector<int> changed = editor.Commit();
    if (controllers.empty()) controllers_.erase(group);
    else controllers_[group] = controllers;
    changed.insert(changed.end(), addresses.begin(), addresses.end());
    return changed;
}

int GroupManager::CreateGroup(const json_object_node& object, bool sync)
{
    const int group = NextAvailableGroup();
    std::vector<GroupMember> members;
    ReadMembers(object, members);
    const std::vector<int> devices = ApplyMembers(group, members);
    SetGroupName(group, object);
    if (sync) SynchronizeDevices(devices);
    return group;
}

void GroupManager::UpdateGroup(int group, const json_object_node& object, bool sync)
{
    RequireGroup(group);
    std::vector<GroupMember> members;
    ReadMembers(object, members);
    const std::vector<int> devices = ApplyMembers(group, members);
    SetGroupName(group, object);
    if (sync) SynchronizeDevices(devices);
}

void GroupManager::DeleteGroup(int group, bool sync)
{
    RequireGroup(group);
    const std::vector<int> devices = ApplyMembers(group, std::vector<GroupMember>());
    names_.erase(group);
    if (sync) SynchronizeDevices(devices);
}

void GroupManager::SetGroupName(int group, const json_object_node& object)
{
    const std::string name = object.is_defined("name") && object.get_node("name")->is_string() ? object.get_string("name") : "";
    if (name.empty()) names_.erase(group);
    else names_[group] = name;
}

void GroupManager::SynchronizeDevices(const std::vector<int>& devices)
{
    IZevraDevice& trx = network_.TrxDevice();
    if (trx.Links().Pending()) trx.Synchronize();
    const std::set<int> ordered(devices.begin(), devices.end());
    for (int address : ordered) {
        if (address == trx.Address() || !network_.Devices().ContainsDevice(address)) continue;
        IZevraDevice& device = network_.Device(address);
        if (device.Links().Pending()) device.Synchronize();
    }
}

json_node_ptr GroupManager::Group(int group)
{
    RequireGroup(group);
    const IZevraDeviceLinkRecordset& links = TrxLinks();
    MemberMap controllers, responders;
    FindGroupMembers(links, group, controllers, responders);
    const auto known = controllers_.find(group);

    auto result = std::make_shared<json_object_node>();
    const auto name = names_.find(group);
    result->set_string("name", name != names_.end() ? name->second : "");
    result->set_number("group", group);
    json_array_node& members = result->insert_array("members");
    for (const auto& entry : controllers) {
        const int address = entry.first;
        const ZevraDeviceLinkRecord& record = links.At(entry.second);
        json_object_node& member = members.insert_object();
        member.set_string("device", ZevraUtilities::FormatAddress(address));
        member.set_number("data1", record.Data1());
        member.set_number("data2", record.Data2());
        member.set_number("data3", record.Data3());
        member.set_bool("identified",
                        network_.Devices().ContainsDevice(address) && network_.Devices().Device(address).IsIdentified());
        // A member that controls the group answers on its own group number, which
        // only the remembered controllers tell; groups saved without them fall back
        // to a modem record in the group number itself.
        int index = 0;
        bool controller;
        if (known != controllers_.end() && known->second.count(address)) {
            controller = links.FindResponderLink(address, known->second.at(address), index);
        } else {
            const auto responder = responders.find(address);
            controller = responder != responders.end();
            if (controller) index = responder->second;
        }
        member.set_bool("controller", controller);
        if (controller) {
            const ZevraDeviceLinkRecord& own = links.At(index);
            member.set_number("cdata1", own.Data1());
            member.set_number("cdata2", own.Data2());
            member.set_number("cdata3", own.Data3());
        }
    }
    return result;
}

json_node_ptr GroupManager::GroupList(bool sync)
{
    const IZevraDeviceLinkRecordset& links = TrxLinks();
    std::map<int, int> counts;
    const int count = links.Count();
    for (int i = 0; i < count; ++i)
        if (links.At(i).LinkType() == ZevraDeviceLinkType::Controller) ++counts[links.At(i).Group()];
    auto result = std::make_shared<json_array_node>();
    for (const auto& entry : counts) {
        json_object_node& group = result->insert_object();
        group.set_number("group", entry.first);
        const auto name = names_.find(entry.first);
        group.set_string("name", name != names_.end() ? name->second : "");
        group.set_number("count", entry.second);
    }
    return result;
}

void GroupManager::Load(Xml::XmlDocument& document)
{
    names_.clear();
    controllers_.clear();
    const Xml::XmlNodeList groups = document.SelectNodes("/Settings/Zevra/Groups/Group");
    for (int i = 0; i < groups.Length(); ++i) {
        const Xml::XmlNode& element = groups[i];
        try {
            LoadGroup(element);
        } catch (const Exception& e) {
            // One unreadable group must not stop the hub from starting.
            if (!ZevraSettingsElements::HandleLoadException(e, "Group", "Id", element.GetAttribute("Id"))) throw;
        }
    }
}

void GroupManager::LoadGroup(const Xml::XmlNode& element)
{
    const int group = Utilities::ParseByte(element.GetAttribute("Id"));
    std::map<int, int> controllers;
    const Xml::XmlNodeList children = element.SelectNodes("Controller");
    for (int i = 0; i < children.Length(); ++i) {
        const Xml::XmlNode& child = children[i];
        const int address = ZevraUtilities::ParseAddress(ZevraSettingsElements::GetRequired(child, "Address"), false);
        controllers[address] = Utilities::ParseByte(ZevraSettingsElements::GetRequired(child, "Group"));
    }
    const std::string name = element.GetAttribute("Name");
    if (!name.empty()) names_[group] = name;
    if (!controllers.empty()) controllers_[group] = controllers;
}

void GroupManager::Save(Xml::XmlWriter& writer)
{
    if (names_.empty() && controllers_.empty()) return;
    std::set<int> groups;
    for (const auto& entry : names_) groups.insert(entry.first);
    for (const auto& entry : controllers_) groups.insert(entry.first);

    writer.WriteStartElement("Groups");
    for (int group : groups) {
        if (!GroupExists(group)) continue;
        const auto name = names_.find(group);
        const auto controllers = controllers_.find(group);
        writer.WriteStartElement("Group");
        writer.WriteAttribute("Id", Utilities::FormatInt(group, 2));
        if (name != names_.end()) writer.WriteAttribute("Name", name->second);
        if (controllers != controllers_.end()) {
            for (const auto& controller : controllers->second) {
                writer.WriteStartElement("Controller");
                writer.WriteAttribute("Address", ZevraUtilities::FormatAddress(controller.first));
                writer.WriteAttribute("Group", Utilities::FormatInt(controller.second, 2));
                writer.WriteEndElement();
            }
        }
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

}
