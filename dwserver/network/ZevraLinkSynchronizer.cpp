#include "dwserver/network/ZevraLinkSynchronizer.h"

#include <boost/format.hpp>

#include "common/Log.h"
#include "dwserver/network/ZevraDevice.h"
#include "dwserver/network/ZevraDeviceLinkRecordset.h"
#include "dwserver/network/ZevraDeviceList.h"
#include "dwserver/protocol/ZevraConfig.h"
#include "dwserver/protocol/ZevraConfig.h"
#include "dwserver/protocol/ZevraPropertyListArray.h"

namespace Zevra {

void ZevraLinkSynchronizer::Synchronize()
{
    links_.Synchronized(false);
    const int expected = links_.LinkDelta();
    bool read = false;
    int actual = 0;
    if (expected == 0) {
        ReadLinks();
        read = true;
    } else {
        // An unchanged counter means the copy still equals the device: one message
        // is all a synchronisation costs when nothing changed on either side.
        actual = GetLinkDelta();
        if (expected != actual) {
            Log::Write((boost::format("LinkDelta: Expected=%02X Actual=%02X - mismatch, performing link recordset sync...") %
                        expected % actual).str());
            ReadLinks();
            read = true;
        } else if (links_.Pending()) {
            Log::Write((boost::format("LinkDelta: Expected=%02X Actual=%02X - match, bypassing link recordset sync...") %
                        expected % actual).str());
        }
    }
    const bool wrote = WritePending();
    links_.LinkDelta(read || wrote ? GetLinkDelta() : actual);
    links_.Synchronized(true);
}

int ZevraLinkSynchronizer::GetLinkDelta()
{
    return device_.RequireCommand("GetLinkDelta", ZevraPropertyList()).output.Value("LinkDelta");
}

void ZevraLinkSynchronizer::ReadLinks()
{
    ZevraPropertyList input;
    input.Value("LinkIndex", -1);
    const ZevraPropertyListArray entries = device_.RequireCommand("ReadLinks", input).messageOutput;

    ZevraLinkTable table;
    table.Size(links_.Size());
    FillFromEntries(entries, table);

    // Local changes survive the read; only real differences stay pending. Erasures
    // go first, so that a link set again after a duplicate was freed stays.
    const ZevraLinkTable& local = links_.Table();
    for (int i = 0; i < local.Size(); ++i) {
        const ZevraDeviceLinkRecord& record = local.At(i);
        if (record.Pending() && record.Empty() && record.Address() != 0)
            table.FreeLinks(ZevraLinkTable::ErasedType(record), record.Address(), record.Group());
    }
    for (int i = 0; i < local.Size(); ++i) {
        const ZevraDeviceLinkRecord& record = local.At(i);
        if (record.Pending() && !record.Empty())
            table.SetLink(record.LinkType(), record.Address(), record.Group(), record.Data1(), record.Data2(), record.Data3());
    }
    links_.Table(table);
}

void ZevraLinkSynchronizer::FillFromEntries(const ZevraPropertyListArray& entries, ZevraLinkTable& table)
{
    int count = entries.Count();
    if (count > table.Size()) {
        Log::Write(Log::Warning, (boost::format("WARNING: Device %s contains more than the expected maximum number of links.") %
                                  device_.ToString()).str());
        count = table.Size();
    }
    if (count == 0) return;
    const ZevraField& flags = device_.Config().Field("LinkRecordFlags");
    for (int i = 0; i < count; ++i) {
        const ZevraPropertyList& entry = entries[i];
        ZevraDeviceLinkRecord& record = table.At(i);
        record.Flags(flags.ToInt(entry) & 0xFF);
        record.Address(entry.Value("LinkAddress"));
        record.Group(entry.Value("LinkGroup"));
        record.Data1(entry.Value("LinkData1"));
        record.Data2(entry.Value("LinkData2"));
        record.Data3(entry.Value("LinkData3"));
        record.Pending(false);
    }
}

bool ZevraLinkSynchronizer::WritePending()
{
    bool wrote = false;
    for (int i = 0; i < links_.Size(); ++i) {
        // Looked at first without asking for it to write: a record asked for so stays
        // in the table's pending check.
        if (!links_.Table().At(i).Pending()) continue;
        // Copied, and fetched for writing only after the command: whatever runs while
        // the device answers may grow the table, which moves its records.
        const ZevraDeviceLinkRecord record = links_.Table().At(i);
        ZevraPropertyList input;
        input.Value("LinkIndex", i);
        if (!record.Empty()) {
            input.Value("LinkGroup", record.Group());
            input.Value("LinkAddress", record.Address());
            input.Value("LinkType", record.LinkType() == ZevraDeviceLinkType::Controller ? 1 : 0);
            input.Value("LinkData1", record.Data1());
            input.Value("LinkData2", record.Data2());
            input.Value("LinkData3", record.Data3());
            device_.RequireCommand("WriteLink", input);
        } else {
            device_.RequireCommand("ClearLink", input);
        }
        ZevraDeviceLinkRecord& written = links_.At(i);
        if (record.Empty()) written.Erase();
        written.Pending(false);
        wrote = true;
    }
    return wrote;
}

}
