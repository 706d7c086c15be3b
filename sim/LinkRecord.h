#pragma once
// One 8-byte link record, in the byte order it travels on the wire.
#include <array>
#include <cstdint>

#include "sim/DeviceAddress.h"

namespace trxsim {

struct LinkRecord {
    static constexpr std::uint8_t FlagInUse = 0x80;
    static constexpr std::uint8_t FlagController = 0x40;
    static constexpr std::uint8_t FlagUsed = 0x02;
    static constexpr std::uint8_t ControllerInUse = 0xE2;
    static constexpr std::uint8_t ResponderInUse = 0xA2;
    static constexpr std::uint8_t Free = 0x02;

    std::uint8_t flags = 0;
    std::uint8_t group = 0;
    DeviceAddress address;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t data3 = 0;

    bool InUse() const { return flags & FlagInUse; }
    bool IsController() const { return flags & FlagController; }
    // A record never used ends the table.
    bool EndOfTable() const { return !(flags & FlagUsed); }

    static LinkRecord Controller(std::uint8_t group, DeviceAddress address, std::uint8_t d1, std::uint8_t d2,
                                 std::uint8_t d3);
    static LinkRecord Responder(std::uint8_t group, DeviceAddress address, std::uint8_t d1, std::uint8_t d2,
                                std::uint8_t d3);
    // Free, but used before: the table goes on after it.
    static LinkRecord Freed() { return LinkRecord{Free, 0, DeviceAddress(), 0, 0, 0}; }

    std::array<std::uint8_t, 8> ToBytes() const;
    static LinkRecord FromBytes(const std::uint8_t* bytes);
};

}  // namespace trxsim
