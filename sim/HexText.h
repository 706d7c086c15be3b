#pragma once
// Bytes as the hexadecimal text used in logs, playback files and the control API.
#include <string>

#include "sim/Bytes.h"

namespace trxsim {

class HexText {
public:
    // Two upper-case digits per byte, separated by one blank: "02 62 1A".
    static std::string Format(const Bytes& bytes);
    // Blank-separated bytes of one or two digits, or a run of digit pairs without
    // blanks ("0262"). False for anything else, an odd run included.
    static bool TryParse(const std::string& text, Bytes& out);
    // One byte written with one or two hexadecimal digits.
    static bool TryParseByte(const std::string& text, std::uint8_t& out);
};

}  // namespace trxsim
