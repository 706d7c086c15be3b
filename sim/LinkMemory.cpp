#include "sim/LinkMemory.h"

namespace trxsim {

LinkMemory::LinkMemory(std::uint16_t baseAddress, int recordCount, Layout layout)
    : base_(baseAddress),
      recordCount_(recordCount),
      layout_(layout),
      lowest_(std::uint32_t(baseAddress) + 1 - 8u * recordCount),
      bytes_(8u * recordCount, 0)
{
}

std::uint16_t LinkMemory::RecordAddress(int index) const
{
    const int top = base_ - 8 * index;
    return static_cast<std::uint16_t>(layout_ == Layout::TopByteFirst ? top : top - 7);
}

bool LinkMemory::Locate(std::uint16_t address, int k, std::size_t& position) const
{
    const long at = layout_ == Layout::TopByteFirst ? long(address) - k : long(address) + k;
    if (at < long(lowest_) || at > long(base_)) return false;
    position = static_cast<std::size_t>(at - lowest_);
    return true;
}

bool LinkMemory::Read(std::uint16_t address, std::array<std::uint8_t, 8>& out) const
{
    std::size_t positions[8];
    for (int k = 0; k < 8; ++k)
        if (!Locate(address, k, positions[k])) return false;
    for (int k = 0; k < 8; ++k) out[k] = bytes_[positions[k]];
    return true;
}

bool LinkMemory::Write(std::uint16_t address, const std::array<std::uint8_t, 8>& bytes)
{
    std::size_t positions[8];
    for (int k = 0; k < 8; ++k)
        if (!Locate(address, k, positions[k])) return false;
    for (int k = 0; k < 8; ++k) bytes_[positions[k]] = bytes[k];
    Changed();
    return true;
}

LinkRecord LinkMemory::Record(int index) const
{
    std::array<std::uint8_t, 8> bytes{};
    Read(RecordAddress(index), bytes);
    return LinkRecord::FromBytes(bytes.data());
}

void LinkMemory::SetRecord(int index, const LinkRecord& record) { Write(RecordAddress(index), record.ToBytes()); }

void LinkMemory::Changed()
{
    if (++linkDelta_ == 0) linkDelta_ = 1;
}

int LinkMemory::EndIndex() const
{
    for (int i = 0; i < recordCount_; ++i)
        if (Record(i).EndOfTable()) return i;
    return recordCount_;
}

int LinkMemory::Find(bool controller, std::uint8_t group, DeviceAddress address) const
{
    for (int i = 0; i < recordCount_; ++i) {
        const LinkRecord record = Record(i);
        if (record.EndOfTable()) break;
        if (record.InUse() && record.IsController() == controller && record.group == group &&
            record.address == address)
            return i;
    }
    return -1;
}

int LinkMemory::FirstFree() const
{
    for (int i = 0; i < recordCount_; ++i)
        if (!Record(i).InUse()) return i;
    return -1;
}

std::vector<LinkRecord> LinkMemory::InUse() const
{
    std::vector<LinkRecord> records;
    for (int i = 0; i < recordCount_; ++i) {
        const LinkRecord record = Record(i);
        if (record.EndOfTable()) break;
        if (record.InUse()) records.push_back(record);
    }
    return records;
}

}  // namespace trxsim
