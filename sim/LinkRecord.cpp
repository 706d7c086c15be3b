#include "sim/LinkRecord.h"

namespace trxsim {

LinkRecord LinkRecord::Controller(std::uint8_t group, DeviceAddress address, std::uint8_t d1, std::uint8_t d2,
                                  std::uint8_t d3)
{
    return LinkRecord{ControllerInUse, group, address, d1, d2, d3};
}

LinkRecord LinkRecord::Responder(std::uint8_t group, DeviceAddress address, std::uint8_t d1, std::uint8_t d2,
                                 std::uint8_t d3)
{
    return LinkRecord{ResponderInUse, group, address, d1, d2, d3};
}

std::array<std::uint8_t, 8> LinkRecord::ToBytes() const
{
    return {flags, group, address.High(), address.Middle(), address.Low(), data1, data2, data3};
}

LinkRecord LinkRecord::FromBytes(const std::uint8_t* b)
{
    return LinkRecord{b[0], b[1], DeviceAddress(b[2], b[3], b[4]), b[5], b[6], b[7]};
}

}  // namespace trxsim
