#pragma once
// The text form of a 24-bit device address: "1A.2B.3C".
#include <string>

namespace Zevra {

class ZevraUtilities {
public:
    static const int CONSTANT_MaxAddress = 0xFFFFFF;

    static std::string FormatAddress(int address);
    // The same text appended to out: replies that list many addresses build no string per address.
    static void AppendAddress(std::string& out, int address);
    // strict: only the dotted form; otherwise also bare or "0x"-prefixed hexadecimal.
    static bool TryParseAddress(const std::string& text, int& address, bool strict);
    static int ParseAddress(const std::string& text, bool strict);
    // "FromAddress", "ToAddress" and "LinkAddress" hold addresses.
    static bool IsAddressField(const std::string& name);
};

}
