#include "dwserver/network/ZevraLinkTable.h"

#include <algorithm>

#include "common/Exception.h"
#include "dwserver/protocol/ZevraUtilities.h"

namespace Zevra {

namespace {
void RequireByte(int value, const char* name)
{
    if (value < 0 || value > 0xFF) throw ArgumentOutOfRangeException(name);
}

bool Matches(const ZevraDeviceLinkRecord& record, ZevraDeviceLinkType type, int address, int group)
{
    return (type == ZevraDeviceLinkType::Empty || record.LinkType() == type) &&
           (address == ZevraLinkTable::Any || record.Address() == address) &&
           (group == ZevraLinkTable::Any || record.Group() == group);
}
}

void ZevraLinkTable::RequireRecords() const
{
    if (size_ == 0) throw InvalidOperationException("Cannot perform operation until device has been identified.");
}

ZevraLinkTable& ZevraLinkTable::operator=(const ZevraLinkTable& other)
{
    // Records handed out for writing before stay held, so that they stay in place
    // and covered by Pending().
    const int held = std::min(std::max(Held(), other.Held()), other.size_);
    records_ = other.records_;
    records_.resize(held, ZevraDeviceLinkRecord::Null());
    size_ = other.size_;
    nextLink_ = other.nextLink_;
    return *this;
}

const ZevraDeviceLinkRecord& ZevraLinkTable::Record(int index) const
{
    return index < Held() ? records_[index] : ZevraDeviceLinkRecord::Null();
}

ZevraDeviceLinkRecord& ZevraLinkTable::Touch(int index)
{
    if (index >= Held()) {
        // Doubled as a vector grows, but never past the table's size: a full table
        // costs no more than one held whole.
        if (index >= static_cast<int>(records_.capacity()))
            records_.reserve(std::min(size_, std::max(index + 1, 2 * Held())));
        records_.resize(index + 1, ZevraDeviceLinkRecord::Null());
    }
    return records_[index];
}

void ZevraLinkTable::Size(int size)
{
    if (size < 0) throw ArgumentOutOfRangeException("size");
    // A record handed out before keeps its place when the size stays.
    records_.assign(std::min(Held(), size), ZevraDeviceLinkRecord::Null());
    size_ = size;
    nextLink_ = 0;
}

// The null record ends the table, so the loops that stop at the end need not look
// past the records held.
int ZevraLinkTable::Count() const
{
    int count = 0;
    while (count < Held() && !records_[count].Eof()) ++count;
    return count;
}

bool ZevraLinkTable::Empty() const
{
    for (int i = 0; i < Held() && !records_[i].Eof(); ++i)
        if (!records_[i].Empty()) return false;
    return true;
}

bool ZevraLinkTable::Pending() const
{
    for (const auto& record : records_)
        if (record.Pending()) return true;
    return false;
}

bool ZevraLinkTable::Full() const
{
    RequireRecords();
    for (const auto& record : records_)
        if (record.Empty()) return false;
    return Held() == size_;
}

ZevraDeviceLinkRecord& ZevraLinkTable::At(int index)
{
    RequireRecords();
    if (index < 0 || index >= Size()) throw ArgumentOutOfRangeException();
    return Touch(index);
}

const ZevraDeviceLinkRecord& ZevraLinkTable::At(int index) const
{
    RequireRecords();
    if (index < 0 || index >= Size()) throw ArgumentOutOfRangeException();
    return Record(index);
}

bool ZevraLinkTable::FindLink(ZevraDeviceLinkType type, int address, int group, int& index) const
{
    RequireRecords();
    if (index < 0 || index >= Size()) throw ArgumentException("index");
    for (int i = index; i < Held() && !records_[i].Eof(); ++i) {
        if (records_[i].Empty() || !Matches(records_[i], type, address, group)) continue;
        index = i;
        return true;
    }
    return false;
}

int ZevraLinkTable::NextAvailableLink() const
{
    RequireRecords();
    // A record freed but not yet cleared on the device is taken last: reused, it
    // would lose the erasure when the table is read again before being written.
    int erasure = -1;
    for (int i = 0; i < Held(); ++i) {
        if (!records_[i].Empty()) continue;
        if (!records_[i].Pending()) return i;
        if (erasure < 0) erasure = i;
    }
    if (Held() < size_) return Held();  // the null record: free and nothing to write
    if (erasure >= 0) return erasure;
    throw InvalidOperationException("Recordset is full.");
}

void ZevraLinkTable::SetLink(ZevraDeviceLinkType type, int address, int group, int data1, int data2, int data3)
{
    if (type != ZevraDeviceLinkType::Controller && type != ZevraDeviceLinkType::Responder) throw ArgumentException("linkType");
    if (address < 1 || address > ZevraUtilities::CONSTANT_MaxAddress) throw ArgumentOutOfRangeException("address");
    RequireByte(group, "group");
    RequireByte(data1, "data1");
    RequireByte(data2, "data2");
    RequireByte(data3, "data3");
    RequireRecords();

    int index = 0;
    if (FindLink(type, address, group, index)) {
        ZevraDeviceLinkRecord& record = Touch(index);
        record.Data1(data1);
        record.Data2(data2);
        record.Data3(data3);
        // A later duplicate is freed, not just blanked, so the device loses it too.
        for (int later = index + 1; later < Size() && FindLink(type, address, group, later); ++later)
            Touch(later).Free();
        return;
    }
    // Set again before its erasure was written: the record comes back where it was.
    index = FindErasure(type, address, group);
    if (index < 0) index = NextAvailableLink();
    ZevraDeviceLinkRecord& record = Touch(index);
    record.LinkType(type);
    record.Address(address);
    record.Group(group);
    record.Data1(data1);
    record.Data2(data2);
    record.Data3(data3);
    record.Pending(true);
}

int ZevraLinkTable::FindErasure(ZevraDeviceLinkType type, int address, int group) const
{
    for (int i = 0; i < Held() && !records_[i].Eof(); ++i) {
        const ZevraDeviceLinkRecord& record = records_[i];
        if (record.Empty() && record.Pending() && ErasedType(record) == type && record.Address() == address &&
            record.Group() == group)
            return i;
    }
    return -1;
}

ZevraDeviceLinkType ZevraLinkTable::ErasedType(const ZevraDeviceLinkRecord& record)
{
    return (record.Flags() & ZevraDeviceLinkRecord::FlagController) ? ZevraDeviceLinkType::Controller
                                                                    : ZevraDeviceLinkType::Responder;
}

void ZevraLinkTable::FreeLinks(ZevraDeviceLinkType type, int address, int group)
{
    RequireRecords();
    for (int index = 0; index < Size() && FindLink(type, address, group, index); ++index) Touch(index).Free();
}

void ZevraLinkTable::SetNextLink(ZevraDeviceLinkType type, int flags, int address, int group, int data1, int data2,
                                 int data3, bool pending)
{
    if (type != ZevraDeviceLinkType::Empty && type != ZevraDeviceLinkType::Controller &&
        type != ZevraDeviceLinkType::Responder)
        throw ArgumentException("linkType");
    RequireByte(flags, "flags");
    if (address < 0 || address > ZevraUtilities::CONSTANT_MaxAddress) throw ArgumentOutOfRangeException("address");
    RequireByte(group, "group");
    RequireByte(data1, "data1");
    RequireByte(data2, "data2");
    RequireByte(data3, "data3");
    RequireRecords();
    if (nextLink_ >= Size()) throw InvalidOperationException("Recordset is full.");

    ZevraDeviceLinkRecord record;
    if (flags != 0) record.Flags(flags);
    else record.LinkType(type);
    record.Address(address);
    record.Group(group);
    record.Data1(data1);
    record.Data2(data2);
    record.Data3(data3);
    record.Pending(pending);
    Touch(nextLink_) = record;
    ++nextLink_;
}

void ZevraLinkTable::Erase()
{
    // Held as they are: a record handed out before stays in place.
    for (auto& record : records_) record = ZevraDeviceLinkRecord::Null();
    nextLink_ = 0;
}

bool ZevraLinkTable::operator==(const ZevraLinkTable& other) const
{
    if (size_ != other.size_) return false;
    for (int i = 0; i < std::max(Held(), other.Held()); ++i)
        if (Record(i) != other.Record(i)) return false;
    return true;
}

}
