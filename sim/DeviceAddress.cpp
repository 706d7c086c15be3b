/*
 * Writes a 24-bit address as three bytes, high first, formats it as upper-case dotted hex, and
 * parses the dotted form back.
 */
#include "sim/DeviceAddress.h"

#include <cstdio>

#include "sim/HexText.h"

namespace trxsim {

void DeviceAddress::AppendTo(Bytes& bytes) const
{
    bytes.push_back(High());
    bytes.push_back(Middle());
    bytes.push_back(Low());
}

std::string DeviceAddress::ToString() const
{
    // Eight characters plus the terminating null; for example, 0x1A2B3C gives "1A.2B.3C".
    char text[9];
    std::snprintf(text, sizeof text, "%02X.%02X.%02X", High(), Middle(), Low());
    return text;
}

bool DeviceAddress::TryParse(const std::string& text, DeviceAddress& out)
{
    // Pairs are then read at offsets 0, 3 and 6.
    if (text.size() != 8 || text[2] != '.' || text[5] != '.') return false;
    std::uint8_t parts[3];
    for (int i = 0; i < 3; ++i)
        if (!HexText::TryParseByte(text.substr(i * 3, 2), parts[i]) || text.substr(i * 3, 2).size() != 2) return false;
    out = DeviceAddress(parts[0], parts[1], parts[2]);
    return true;
}

}  // namespace trxsim
