#include "sim/LineMessage.h"

namespace trxsim {

std::uint8_t LineMessage::Checksum(std::uint8_t cmd1, std::uint8_t cmd2, const std::uint8_t* data13)
{
    unsigned sum = cmd1 + cmd2;
    for (int i = 0; i < 13; ++i) sum += data13[i];
    return static_cast<std::uint8_t>(-sum & 0xFF);
}

}  // namespace trxsim
