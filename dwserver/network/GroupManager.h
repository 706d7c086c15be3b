#pragma once
// Groups (scenes): the link records that let the modem switch a set of devices with
// one group command, their JSON descriptions for clients, and their names in the
// settings. A group exists while the modem's own table holds an in-use controller
// record for its number; its members are read from that table each time.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/json/json_node.h"
#include "dwserver/network/GroupMember.h"

namespace Xml {
class XmlDocument;
class XmlNode;
class XmlWriter;
}

namespace Zevra {

class IZevraDeviceLinkRecordset;
class IZevraNetwork;

class GroupManager {
public:
    // Borrows the network, which outlives it.
    explicit GroupManager(IZevraNetwork& network) : network_(network) {}

    // Every member is checked, and every table that changes is tried out on a copy,
    // before any table changes: a failed call changes nothing.
    int CreateGroup(const json_object_node& group, bool sync);
    void UpdateGroup(int group, const json_object_node& description, bool sync);
    // Frees exactly the records the group needs that no other group needs too.
    void DeleteGroup(int group, bool sync);
    json_node_ptr Group(int group);
    json_node_ptr GroupList(bool sync);
    // Every group number of the modem's table, in use or free, of any kind.
    bool GroupList(std::set<int>& groups);
    bool GroupExists(int group);
    int NextAvailableGroup();
    void Load(Xml::XmlDocument& document);
    void Save(Xml::XmlWriter& writer);

private:
    // address -> index of the first in-use record of that kind for the group in the modem's table.
    using MemberMap = std::map<int, int>;

    IZevraDeviceLinkRecordset& TrxLinks();
    const std::map<int, int>& KnownControllers(int group) const;
    void FindGroupMembers(const IZevraDeviceLinkRecordset& table, int group, MemberMap& controllers, MemberMap& responders);
    std::vector<int> Members(int group);
    void ReadMembers(const json_object_node& object, std::vector<GroupMember>& members);
    void RequireGroup(int group);
    // Frees what the group needs that its new members and the other groups do not,
    // sets the records of the new members, and puts it all into the tables.
    std::vector<int> ApplyMembers(int group, const std::vector<GroupMember>& members);
    void SetGroupName(int group, const json_object_node& object);
    void SynchronizeDevices(const std::vector<int>& devices);
    void LoadGroup(const Xml::XmlNode& element);

    IZevraNetwork& network_;
    std::map<int, std::string> names_;  // only non-empty names
    // The members that control a group themselves, with their own group numbers: the
    // modem's table does not tell them apart from the modem's own links.
    std::map<int, std::map<int, int>> controllers_;
};

}
