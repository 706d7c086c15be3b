#pragma once
// The three bytes a device identifies itself with.
#include <cstdint>

namespace trxsim {

struct Identity {
    std::uint8_t category = 0;
    std::uint8_t subcategory = 0;
    std::uint8_t firmware = 0;
};

}  // namespace trxsim
