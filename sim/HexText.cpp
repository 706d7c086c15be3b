/*
 * Converts bytes to and from hexadecimal text. Format writes upper-case digit pairs separated by
 * blanks. TryParseByte reads one or two digits, and TryParse splits the text into tokens or digit
 * pairs and hands each to TryParseByte.
 */
#include "sim/HexText.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace trxsim {

std::string HexText::Format(const Bytes& bytes)
{
    std::string text;
    // Each byte takes three characters (two digits and a blank), with one fewer blank in total.
    text.reserve(bytes.size() * 3);
    char pair[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // pair holds two digits plus the terminator, which is enough for any uint8_t.
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        if (i) text += ' ';
        text += pair;
    }
    return text;
}

bool HexText::TryParseByte(const std::string& text, std::uint8_t& out)
{
    // With at most two digits the value stays at or below 0xFF, so the cast below loses nothing.
    if (text.empty() || text.size() > 2) return false;
    unsigned value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    out = static_cast<std::uint8_t>(value);
    return true;
}

bool HexText::TryParse(const std::string& text, Bytes& out)
{
    Bytes bytes;
    // Any blank or tab switches to token mode, where one-digit tokens such as "2" are accepted.
    // Without blanks the text must be whole pairs, so "0262" gives 02 62, and empty text gives
    // zero bytes.
    if (text.find_first_of(" \t") != std::string::npos) {
        std::istringstream tokens(text);
        std::string token;
        while (tokens >> token) {
            std::uint8_t byte;
            if (!TryParseByte(token, byte)) return false;
            bytes.push_back(byte);
        }
    } else {
        if (text.size() % 2) return false;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            std::uint8_t byte;
            if (!TryParseByte(text.substr(i, 2), byte)) return false;
            bytes.push_back(byte);
        }
    }
    // out is replaced only on success; a failed parse leaves it untouched.
    out = std::move(bytes);
    return true;
}

}  // namespace trxsim
