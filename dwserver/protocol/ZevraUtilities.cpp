/*
 * Converts 24-bit device addresses between integers and the dotted text form, and names the
 * properties that hold addresses.
 */
#include "dwserver/protocol/ZevraUtilities.h"

#include <cstdio>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Utilities.h"

namespace Zevra {

std::string ZevraUtilities::FormatAddress(int address)
{
    std::string text;
    AppendAddress(text, address);
    return text;
}

void ZevraUtilities::AppendAddress(std::string& out, int address)
{
    static const char digits[] = "0123456789ABCDEF";
    // Each pair of hex digits is one byte, high byte first, and bits above the lowest 24 are
    // masked away, so 0x1A2B3C gives "1A.2B.3C".
    const char text[8] = {digits[(address >> 20) & 0xF], digits[(address >> 16) & 0xF], '.',
                          digits[(address >> 12) & 0xF], digits[(address >> 8) & 0xF],  '.',
                          digits[(address >> 4) & 0xF],  digits[address & 0xF]};
    // The array has no terminating zero, so exactly its eight characters are appended.
    out.append(text, sizeof text);
}

bool ZevraUtilities::TryParseAddress(const std::string& text, int& address, bool strict)
{
    int value = 0;
    if (!strict) {
        // A number wider than 24 bits is no device address, however it is written.
        auto fits = [&](bool parsed) {
            address = parsed && value >= 0 && value <= CONSTANT_MaxAddress ? value : 0;
            return parsed && value >= 0 && value <= CONSTANT_MaxAddress;
        };
        // With a "0x" prefix only the hex reading is tried; a failure there rejects the text
        // without trying the dotted form.
        if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            return fits(Utilities::TryParseHex(text.substr(2), value));
        // When the bare text does not parse as hex, the dotted form below is tried next.
        if (Utilities::TryParseHex(text, value)) return fits(true);
    }
    int high, middle, low;
    // The dotted form needs exactly eight characters, dots at indexes 2 and 5, and three
    // two-character bytes: 0x1A, 0x2B and 0x3C give 0x1A*65536 + 0x2B*256 + 0x3C = 0x1A2B3C.
    if (text.size() == 8 && text[2] == '.' && text[5] == '.' && Utilities::TryParseByte(text.substr(0, 2), high) &&
        Utilities::TryParseByte(text.substr(3, 2), middle) && Utilities::TryParseByte(text.substr(6, 2), low)) {
        address = high * 65536 + middle * 256 + low;
        return true;
    }
    address = 0;
    return false;
}

int ZevraUtilities::ParseAddress(const std::string& text, bool strict)
{
    int address;
    // The error message quotes at most 32 characters of the text.
    if (!TryParseAddress(text, address, strict))
        throw FormatException((boost::format("Value '%s' is not a valid Zevra address.") % text.substr(0, 32)).str());
    return address;
}

bool ZevraUtilities::IsAddressField(const std::string& name)
{
    return name == "FromAddress" || name == "ToAddress" || name == "LinkAddress";
}

}
