/*
 * Acts as the device's link table: most calls pass straight to the ZevraLinkTable. This class adds
 * the synchronised mark, the link delta, each record's memory address and a text dump. Synchronize
 * hands the device and this recordset to a ZevraLinkSynchronizer for the exchange with the device.
 * Resizing the table or clearing all links marks it as no longer synchronised.
 */
#include "dwserver/network/ZevraDeviceLinkRecordset.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "dwserver/network/ZevraDevice.h"
#include "dwserver/network/ZevraLinkSynchronizer.h"
#include "dwserver/protocol/ZevraUtilities.h"

namespace Zevra {

void ZevraDeviceLinkRecordset::ClearAllLinks(int address, int group)
{
    // A table of size 0 is left alone and keeps its synchronised mark.
    if (table_.Size() == 0) return;
    table_.FreeLinks(ZevraDeviceLinkType::Empty, address, group);
    // Unlike the single-kind clears, clearing all links drops the synchronised mark.
    synchronized_ = false;
}

void ZevraDeviceLinkRecordset::ClearControllerLink(int address, int group)
{
    table_.FreeLinks(ZevraDeviceLinkType::Controller, address, group);
}

void ZevraDeviceLinkRecordset::ClearResponderLink(int address, int group)
{
    table_.FreeLinks(ZevraDeviceLinkType::Responder, address, group);
}

bool ZevraDeviceLinkRecordset::FindLink(ZevraDeviceLinkType type, int address, int group, int& index) const
{
    return table_.FindLink(type, address, group, index);
}

bool ZevraDeviceLinkRecordset::FindControllerLink(int address, int group, int& index) const
{
    return table_.FindLink(ZevraDeviceLinkType::Controller, address, group, index);
}

bool ZevraDeviceLinkRecordset::FindResponderLink(int address, int group, int& index) const
{
    return table_.FindLink(ZevraDeviceLinkType::Responder, address, group, index);
}

void ZevraDeviceLinkRecordset::SetControllerLink(int address, int group, int data1, int data2, int data3)
{
    table_.SetLink(ZevraDeviceLinkType::Controller, address, group, data1, data2, data3);
}

void ZevraDeviceLinkRecordset::SetResponderLink(int address, int group, int data1, int data2, int data3)
{
    table_.SetLink(ZevraDeviceLinkType::Responder, address, group, data1, data2, data3);
}

void ZevraDeviceLinkRecordset::SetNextLink(ZevraDeviceLinkType type, int flags, int address, int group, int data1,
                                          int data2, int data3, bool pending)
{
    table_.SetNextLink(type, flags, address, group, data1, data2, data3, pending);
}

void ZevraDeviceLinkRecordset::Size(int size)
{
    // Resizing resets the link delta and the synchronised mark, so the table counts as unknown
    // until it is read again.
    table_.Size(size);
    linkDelta_ = 0;
    synchronized_ = false;
}

void ZevraDeviceLinkRecordset::Table(const ZevraLinkTable& table)
{
    // Only a table of the same size is accepted; it replaces the content while the synchronised
    // mark and the link delta stay as they are.
    if (table.Size() != table_.Size()) throw ArgumentException("table");
    table_ = table;
}

void ZevraDeviceLinkRecordset::Synchronize()
{
    ZevraLinkSynchronizer(device_, *this).Synchronize();
}

int ZevraDeviceLinkRecordset::MemoryAddress(int index) const
{
    const ZevraPropertyList& properties = device_.Properties();
    // Example: with base 0x0FFF and index 2, the modem gets 0x0FFF - 23 = 0x0FE8 and any other
    // device gets 0x0FFF - 16 = 0x0FEF.
    if (table_.Size() == 0 || !properties.ContainsKey("Device.LinkMemoryBaseAddress"))
        throw InvalidOperationException("Cannot perform operation until device has been identified.");
    const int base = properties.Value("Device.LinkMemoryBaseAddress");
    // The modem's memory commands address a record's lowest byte, a device's its top byte.
    return device_.IsTrxDevice() ? base - (8 * index + 7) : base - 8 * index;
}

std::string ZevraDeviceLinkRecordset::ToString(int brief) const
{
    if (table_.Size() == 0) return "  (Unknown)\n";
    std::string text;
    bool written = false;
    // Listing stops at the first record marked as the end of the table.
    for (int i = 0; i < table_.Size() && !table_.At(i).Eof(); ++i) {
        const ZevraDeviceLinkRecord& record = table_.At(i);
        // Brief listings skip free records unless a change to them still has to reach the device.
        if (brief != 0 && record.Empty() && !record.Pending()) continue;
        const char* kind = record.LinkType() == ZevraDeviceLinkType::Controller  ? "CONTROLLER"
                           : record.LinkType() == ZevraDeviceLinkType::Responder ? "RESPONDER"
                                                                                 : "EMPTY";
        const std::string pending = record.Pending() ? "(PENDING)" : "";
        const std::string address = ZevraUtilities::FormatAddress(record.Address());
        if (brief == 0)
            text += (boost::format("  %04X: %-10s %s Group=%02X Data1=%02X Data2=%02X Data3=%02X Flags=%02X Memory=%02X %s\n") %
                     i % kind % address % record.Group() % record.Data1() % record.Data2() % record.Data3() % record.Flags() %
                     MemoryAddress(i) % pending).str();
        else
            text += (boost::format("  %-10s %s Group=%02X Data1=%02X Data2=%02X Data3=%02X %s\n") % kind % address %
                     record.Group() % record.Data1() % record.Data2() % record.Data3() % pending).str();
        written = true;
    }
    // Nothing listed reads as "(Empty)" only when the table was synchronised, and as "(Unknown)"
    // otherwise.
    if (!written) text += synchronized_ ? "  (Empty)\n" : "  (Unknown)\n";
    if (synchronized_ || written) text += (boost::format("  (LinkDelta=%02X)\n") % linkDelta_).str();
    return text;
}

}
