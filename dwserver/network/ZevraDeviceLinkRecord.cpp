/*
 * Holds the flag-byte logic of a link record. The kind is read from FlagInUse and FlagController,
 * and setting a kind writes a whole flag byte. The data setters mark the record pending only when
 * a value changes, and Free and Erase clear a record in two different ways.
 */
#include "dwserver/network/ZevraDeviceLinkRecord.h"

#include "common/Exception.h"

namespace Zevra {

ZevraDeviceLinkType ZevraDeviceLinkRecord::LinkType() const
{
    if (Empty()) return ZevraDeviceLinkType::Empty;
    return (flags_ & FlagController) ? ZevraDeviceLinkType::Controller : ZevraDeviceLinkType::Responder;
}

void ZevraDeviceLinkRecord::LinkType(ZevraDeviceLinkType type)
{
    switch (type) {
    // All three bytes carry FlagUsed; Controller and Responder also carry FlagInUse and differ
    // only in FlagController.
    case ZevraDeviceLinkType::Controller: flags_ = 0xE2; break;
    case ZevraDeviceLinkType::Responder: flags_ = 0xA2; break;
    case ZevraDeviceLinkType::Empty: flags_ = 0x02; break;
    default: throw ArgumentException("value");
    }
}

void ZevraDeviceLinkRecord::Data(std::uint8_t& field, int value)
{
    // Example: Data1(256) throws, and Data1 with the value already stored leaves pending_ as it
    // was.
    if (value < 0 || value > 0xFF) throw ArgumentOutOfRangeException("value");
    if (field == value) return;
    field = static_cast<std::uint8_t>(value);
    pending_ = true;
}

void ZevraDeviceLinkRecord::Data1(int value) { Data(data1_, value); }
void ZevraDeviceLinkRecord::Data2(int value) { Data(data2_, value); }
void ZevraDeviceLinkRecord::Data3(int value) { Data(data3_, value); }

void ZevraDeviceLinkRecord::Free()
{
    flags_ &= static_cast<std::uint8_t>(~FlagInUse);
    pending_ = true;
}

void ZevraDeviceLinkRecord::Erase()
{
    flags_ = FlagUsed;
    address_ = group_ = data1_ = data2_ = data3_ = 0;
}

bool ZevraDeviceLinkRecord::operator==(const ZevraDeviceLinkRecord& other) const
{
    // pending_ is compared too, so a record still awaiting its write differs from an otherwise
    // equal written one.
    return address_ == other.address_ && group_ == other.group_ && data1_ == other.data1_ && data2_ == other.data2_ &&
           data3_ == other.data3_ && flags_ == other.flags_ && pending_ == other.pending_;
}

const ZevraDeviceLinkRecord& ZevraDeviceLinkRecord::Null()
{
    // A default record has flag byte 0, so it reads as empty and also as the end of the table.
    static const ZevraDeviceLinkRecord null;
    return null;
}

}
static_assert(sizeof(Zevra::ZevraDeviceLinkRecord) <= 12, "link records are kept by the hundred per device");
