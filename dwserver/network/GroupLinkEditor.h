#pragma once
// The link records of groups: what a group needs, and group changes made on copies
// of the link tables they touch, which reach the devices' tables only when every
// change succeeded.
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "dwserver/network/GroupMember.h"
#include "dwserver/network/ZevraLinkTable.h"

namespace Zevra {

class IZevraNetwork;

// One record: in the table of owner, a link of that kind to other for group.
struct GroupLink {
    int owner;
    ZevraDeviceLinkType type;
    int other;
    int group;

    bool operator<(const GroupLink& o) const
    {
        return std::tie(owner, type, other, group) < std::tie(o.owner, o.type, o.other, o.group);
    }
};

class GroupLinkEditor {
public:
    explicit GroupLinkEditor(IZevraNetwork& network);

    // The records a group with these members needs. controllers: the members that
    // control the group themselves, with their own group numbers. A controlling
    // member's pair of links with the modem is left out: it is also the member's
    // link with the hub, which outlives the group.
    std::set<GroupLink> Needed(int group, const std::vector<int>& members, const std::map<int, int>& controllers) const;
    // The records of the group's members, on the copies. A member that is not in the
    // device list raises KeyNotFoundException before any copy changes.
    void SetMemberLinks(int group, const std::vector<GroupMember>& members);
    // Frees the records on the copies; records of devices without a table are skipped.
    void Free(const std::set<GroupLink>& links);
    // Puts the changed copies into the devices' tables; the addresses whose tables changed, ascending.
    std::vector<int> Commit();

private:
    ZevraLinkTable& Table(int address);
    bool Identified(int address) const;

    IZevraNetwork& network_;
    int trx_;  // the modem's address
    std::map<int, ZevraLinkTable> tables_;  // copies, by device address
};

}
