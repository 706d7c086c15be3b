#pragma once
// The byte buffer every part of the simulator passes around.
#include <cstdint>
#include <vector>

namespace trxsim {

using Bytes = std::vector<std::uint8_t>;

}  // namespace trxsim
