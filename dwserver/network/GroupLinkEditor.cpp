/*
 * Edits the link tables of a group's devices on copies and writes them back in one step. Table
 * copies a device's table on first use, SetMemberLinks and Free change only those copies, and
 * Needed computes a group's links without touching them. Commit stores each copy that differs from
 * the device's table and returns those addresses. Links owned by a device that is not identified
 * are never written; the transceiver's links are written regardless.
 */
#include "dwserver/network/GroupLinkEditor.h"

#include "dwserver/network/IZevraNetwork.h"

namespace Zevra {

namespace {
const auto Controller = ZevraDeviceLinkType::Controller;
const auto Responder = ZevraDeviceLinkType::Responder;
}

GroupLinkEditor::GroupLinkEditor(IZevraNetwork& network) : network_(network), trx_(network.TrxDevice().Address()) {}

bool GroupLinkEditor::Identified(int address) const
{
    const IZevraDeviceList& devices = network_.Devices();
    return devices.ContainsDevice(address) && devices.Device(address).IsIdentified();
}

// Later calls for the same address return the same copy, so edits pile up on it until Commit.
ZevraLinkTable& GroupLinkEditor::Table(int address)
{
    auto it = tables_.find(address);
    if (it == tables_.end()) it = tables_.emplace(address, network_.Device(address).Links().Table()).first;
    return it->second;
}

// Example: group 1, members 5 and 7, controllers {5: 9}, all identified: the transceiver controls
// 5 and 7 in group 1, both answer it, 5 controls 7 in group 9 and 7 answers 5 there.
std::set<GroupLink> GroupLinkEditor::Needed(int group, const std::vector<int>& members,
                                            const std::map<int, int>& controllers) const
{
    std::set<GroupLink> links;
    for (int member : members) {
        links.insert({trx_, Controller, member, group});
        if (Identified(member)) links.insert({member, Responder, trx_, group});
    }
    const std::set<int> present(members.begin(), members.end());
    for (const auto& controller : controllers) {
        const int address = controller.first;
        const int own = controller.second;
        // A controller that is not among the members adds nothing.
        if (!present.count(address)) continue;
        for (int other : present) {
            if (other == address || other == trx_) continue;
            if (Identified(address)) links.insert({address, Controller, other, own});
            if (Identified(other)) links.insert({other, Responder, address, own});
        }
    }
    return links;
}

void GroupLinkEditor::SetMemberLinks(int group, const std::vector<GroupMember>& members)
{
    for (const auto& member : members) network_.Device(member.address);  // all members exist, or nothing changes

    for (const auto& m : members) {
        const bool identified = Identified(m.address);
        Table(trx_).SetLink(Controller, m.address, group, m.data1, m.data2, m.data3);
        if (identified) Table(m.address).SetLink(Responder, trx_, group, m.data1, m.data2, m.data3);
        if (!m.controller) continue;
        const int own = m.OwnGroup();
        Table(trx_).SetLink(Responder, m.address, own, m.cdata1, m.cdata2, m.cdata3);
        if (identified) Table(m.address).SetLink(Controller, trx_, own, m.cdata1, m.cdata2, m.cdata3);
        // The member's controller link uses its cdata values, but each responder link takes the
        // data values of the member that answers.
        for (const auto& n : members) {
            if (n.address == m.address || n.address == trx_) continue;
            if (identified) Table(m.address).SetLink(Controller, n.address, own, m.cdata1, m.cdata2, m.cdata3);
            if (Identified(n.address)) Table(n.address).SetLink(Responder, m.address, own, n.data1, n.data2, n.data3);
        }
    }
}

void GroupLinkEditor::Free(const std::set<GroupLink>& links)
{
    for (const auto& link : links) {
        if (!network_.Devices().ContainsDevice(link.owner)) continue;
        ZevraLinkTable& table = Table(link.owner);
        // An empty table is left alone.
        if (table.Size() == 0) continue;
        table.FreeLinks(link.type, link.other, link.group);
    }
}

std::vector<int> GroupLinkEditor::Commit()
{
    std::vector<int> changed;
    for (const auto& entry : tables_) {
        IZevraDeviceLinkRecordset& links = network_.Device(entry.first).Links();
        // Unchanged copies are skipped, so the returned list holds only devices whose table was
        // replaced.
        if (links.Table() == entry.second) continue;
        links.Table(entry.second);
        changed.push_back(entry.first);
    }
    return changed;
}

}
