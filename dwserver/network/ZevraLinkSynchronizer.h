#pragma once
// Brings the hub's copy of a link table and the device's table in step: reads the
// table only when the device's link-change counter says it changed (or is not yet
// known), writes the records changed locally, and keeps the counter.
namespace Zevra {

class ZevraDevice;
class ZevraDeviceLinkRecordset;
class ZevraLinkTable;
class ZevraPropertyListArray;

class ZevraLinkSynchronizer {
public:
    ZevraLinkSynchronizer(ZevraDevice& device, ZevraDeviceLinkRecordset& links) : device_(device), links_(links) {}

    // A failed transfer raises the device's error and leaves the records as they
    // were (pending marks of unwritten records included), not marked synchronised.
    void Synchronize();

private:
    int GetLinkDelta();
    // The device's table with the local changes laid over it; replaces the copy
    // only when the whole read succeeded.
    void ReadLinks();
    void FillFromEntries(const ZevraPropertyListArray& entries, ZevraLinkTable& table);
    // True when anything was written.
    bool WritePending();

    ZevraDevice& device_;
    ZevraDeviceLinkRecordset& links_;
};

}
