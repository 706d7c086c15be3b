#pragma once
// One power-line message: what the hub sends inside 62 and what devices answer with.
#include <array>
#include <cstdint>

#include "sim/DeviceAddress.h"
#include "sim/WireFormat.h"

namespace trxsim {

struct LineMessage {
    DeviceAddress from;
    DeviceAddress to;
    std::uint8_t flags = 0;
    std::uint8_t cmd1 = 0;
    std::uint8_t cmd2 = 0;
    std::array<std::uint8_t, 14> data{};  // Data1..Data14; only meaningful when extended

    bool Extended() const { return flags & wire::FlagExtended; }
    bool IsBroadcast() const { return flags & wire::FlagBroadcast; }
    bool IsGroup() const { return flags & wire::FlagGroup; }

    // Two's complement of the byte sum of Cmd1, Cmd2 and Data1..Data13.
    static std::uint8_t Checksum(std::uint8_t cmd1, std::uint8_t cmd2, const std::uint8_t* data13);
    std::uint8_t Checksum() const { return Checksum(cmd1, cmd2, data.data()); }
    bool ChecksumValid() const { return data[13] == Checksum(); }
    void SealChecksum() { data[13] = Checksum(); }
};

}  // namespace trxsim
