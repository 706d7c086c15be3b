#pragma once
// The records of one link table and the edits made on them, without any device:
// the hub's copy of a device's table keeps one, and group changes are tried out on
// copies before any real table is touched. Only the records up to the last one
// written or handed out for writing are held; every record after them is the null
// record, so a device using a handful of its hundreds of records costs a handful.
#include <vector>

#include "dwserver/network/ZevraDeviceLinkRecord.h"

namespace Zevra {

class ZevraLinkTable {
public:
    // Address and group -1 and link type Empty mean "any" in searches.
    static const int Any = -1;

    ZevraLinkTable() = default;
    ZevraLinkTable(const ZevraLinkTable&) = default;
    // Records handed out for writing before stay covered by Pending().
    ZevraLinkTable& operator=(const ZevraLinkTable& other);

    int Size() const { return size_; }
    // Resizes and resets every record to the null record.
    void Size(int size);
    // Records before the first end-of-table record.
    int Count() const;
    // No record before the end of the table is in use.
    bool Empty() const;
    bool Pending() const;
    bool Full() const;

    // ArgumentOutOfRangeException for an index outside the table. A record handed
    // out for writing stays in place until a record after every one held so far is
    // handed out or written, or a table holding more is assigned: callers that keep
    // one across other edits fetch it again.
    ZevraDeviceLinkRecord& At(int index);
    // Past the records held: the shared null record.
    const ZevraDeviceLinkRecord& At(int index) const;

    // From index up to the end of the table, empty records skipped; ArgumentException
    // for "index" outside the table.
    bool FindLink(ZevraDeviceLinkType type, int address, int group, int& index) const;
    // The first record not in use, one whose erasure is still to be written only when
    // there is no other; "Recordset is full." when there is none.
    int NextAvailableLink() const;

    // Changes the data of the record of that kind, address and group, or takes a free one.
    void SetLink(ZevraDeviceLinkType type, int address, int group, int data1, int data2, int data3);
    // Frees every matching record in use; type Empty frees every kind.
    void FreeLinks(ZevraDeviceLinkType type, int address, int group);
    // Fills the record after the one the previous call filled (record 0 after Size).
    void SetNextLink(ZevraDeviceLinkType type, int flags, int address, int group, int data1, int data2, int data3,
                     bool pending);
    // Every record back to the null record; the size stays.
    void Erase();

    // The same size and the same records, however many of them each one holds.
    bool operator==(const ZevraLinkTable& other) const;

    // The kind a freed record had: its flag byte keeps the controller bit.
    static ZevraDeviceLinkType ErasedType(const ZevraDeviceLinkRecord& record);

private:
    void RequireRecords() const;
    // The freed record of that kind, address and group whose erasure is not yet written; -1 when none.
    int FindErasure(ZevraDeviceLinkType type, int address, int group) const;

    int Held() const { return static_cast<int>(records_.size()); }
    const ZevraDeviceLinkRecord& Record(int index) const;
    // Record index, to be written from now on; held from then on.
    ZevraDeviceLinkRecord& Touch(int index);

    // The records up to the last one written or handed out for writing (sizing keeps
    // those still inside the table); all after them are the null record. Pending() and the searches
    // look no further, so asking them for every device of a house does not walk every
    // whole table.
    std::vector<ZevraDeviceLinkRecord> records_;
    int size_ = 0;
    int nextLink_ = 0;  // the record SetNextLink fills next
};

}
