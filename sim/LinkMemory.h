#pragma once
// A device's link memory: real bytes at real addresses, so that reads and writes at
// any address behave as on the device, plus the change counter ("link delta").
#include <array>
#include <cstdint>
#include <vector>

#include "sim/LinkRecord.h"

namespace trxsim {

class LinkMemory {
public:
    // Devices address a record by its top byte and keep byte 0 there; the modem
    // addresses it by its lowest byte and keeps byte 0 there.
    enum class Layout { TopByteFirst, LowestByteFirst };

    LinkMemory(std::uint16_t baseAddress, int recordCount, Layout layout);

    int RecordCount() const { return recordCount_; }
    std::uint16_t BaseAddress() const { return base_; }
    Layout GetLayout() const { return layout_; }
    // The address the memory commands use for record index.
    std::uint16_t RecordAddress(int index) const;

    LinkRecord Record(int index) const;
    // Changes the record and counts the change.
    void SetRecord(int index, const LinkRecord& record);

    // The eight record bytes at address, in wire order; false when any of them lies
    // outside the memory.
    bool Read(std::uint16_t address, std::array<std::uint8_t, 8>& out) const;
    // Counts the change; false (nothing written) when outside the memory.
    bool Write(std::uint16_t address, const std::array<std::uint8_t, 8>& bytes);

    // Wraps from FF to 01 and is never 00.
    std::uint8_t LinkDelta() const { return linkDelta_; }
    void SetLinkDelta(std::uint8_t delta) { linkDelta_ = delta ? delta : 1; }

    // Index of the first record that ends the table; RecordCount() when all are used.
    int EndIndex() const;
    // First record in use of that kind, group and address before the end of the table; -1 when none.
    int Find(bool controller, std::uint8_t group, DeviceAddress address) const;
    // First record not in use; -1 when the table is full.
    int FirstFree() const;
    // Records in use before the end of the table, in table order.
    std::vector<LinkRecord> InUse() const;

private:
    // Position in bytes_ of byte k of the record that the memory commands address as address.
    bool Locate(std::uint16_t address, int k, std::size_t& position) const;
    void Changed();

    const std::uint16_t base_;
    const int recordCount_;
    const Layout layout_;
    const std::uint32_t lowest_;  // lowest address of the memory
    std::vector<std::uint8_t> bytes_;  // bytes_[0] is at lowest_
    std::uint8_t linkDelta_ = 1;
};

}  // namespace trxsim
