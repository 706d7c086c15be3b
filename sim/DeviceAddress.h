#pragma once
// A 24-bit device address, written 1A.2B.3C.
#include <cstdint>
#include <string>

#include "sim/Bytes.h"

namespace trxsim {

class DeviceAddress {
public:
    DeviceAddress() = default;
    explicit DeviceAddress(std::uint32_t value) : value_(value & 0xFFFFFF) {}
    DeviceAddress(std::uint8_t high, std::uint8_t middle, std::uint8_t low)
        : value_((std::uint32_t(high) << 16) | (std::uint32_t(middle) << 8) | low)
    {
    }

    std::uint32_t Value() const { return value_; }
    std::uint8_t High() const { return std::uint8_t(value_ >> 16); }
    std::uint8_t Middle() const { return std::uint8_t(value_ >> 8); }
    std::uint8_t Low() const { return std::uint8_t(value_); }

    // Most significant byte first, as on the wire.
    void AppendTo(Bytes& bytes) const;
    // Reads three bytes at the given position.
    static DeviceAddress FromBytes(const std::uint8_t* bytes) { return DeviceAddress(bytes[0], bytes[1], bytes[2]); }

    std::string ToString() const;
    // Exactly "HH.HH.HH" with hexadecimal pairs of either case.
    static bool TryParse(const std::string& text, DeviceAddress& out);

    bool operator==(const DeviceAddress& other) const { return value_ == other.value_; }
    bool operator!=(const DeviceAddress& other) const { return value_ != other.value_; }
    bool operator<(const DeviceAddress& other) const { return value_ < other.value_; }

private:
    std::uint32_t value_ = 0;
};

}  // namespace trxsim
