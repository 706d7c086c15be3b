#pragma once
// One entry of a device's link table, as the hub keeps it: the other device, the
// group, three data bytes, the record's flag byte and whether it still has to be
// written to the device.
#include <cstdint>

#include "dwserver/protocol/ZevraEnums.h"

namespace Zevra {

class ZevraDeviceLinkRecord {
public:
    static const int FlagInUse = 0x80;
    static const int FlagController = 0x40;
    static const int FlagUsed = 0x02;

    int Address() const { return address_; }
    int Group() const { return group_; }
    int Data1() const { return data1_; }
    int Data2() const { return data2_; }
    int Data3() const { return data3_; }
    int Flags() const { return flags_; }
    bool Pending() const { return pending_; }

    ZevraDeviceLinkType LinkType() const;
    // The flag byte of a used record of that kind; ArgumentException for "value" otherwise.
    void LinkType(ZevraDeviceLinkType type);
    // 0..255; the record becomes pending only when the value changes.
    void Data1(int value);
    void Data2(int value);
    void Data3(int value);

    // Fields set as they are, without validation: for the table, which validates first.
    void Address(int address) { address_ = address; }
    void Group(int group) { group_ = static_cast<std::uint8_t>(group); }
    void Flags(int flags) { flags_ = static_cast<std::uint8_t>(flags); }
    void Pending(bool pending) { pending_ = pending; }

    bool Empty() const { return (flags_ & FlagInUse) == 0; }
    // The end of the table: no record after it is examined.
    bool Eof() const { return (flags_ & FlagUsed) == 0; }

    // Not in use any more, but keeps its fields, so the kind it had stays known; pending.
    void Free();
    // A used but blank record (flag byte 02); the pending mark is left as it is.
    void Erase();

    bool operator==(const ZevraDeviceLinkRecord& other) const;
    bool operator!=(const ZevraDeviceLinkRecord& other) const { return !(*this == other); }

    static const ZevraDeviceLinkRecord& Null();

private:
    void Data(std::uint8_t& field, int value);

    // A hub keeps a whole table of these for every device (hundreds each), so they are
    // packed: 12 bytes instead of 28. Group, data and flags are bytes on the wire; the
    // table checks them and the synchroniser reads them from byte fields.
    std::int32_t address_ = 0;
    std::uint8_t group_ = 0;
    std::uint8_t data1_ = 0;
    std::uint8_t data2_ = 0;
    std::uint8_t data3_ = 0;
    std::uint8_t flags_ = 0;
    bool pending_ = false;
};

}
