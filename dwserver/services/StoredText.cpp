/*
 * Checks client texts before they are stored. It first compares the byte length with the limit,
 * then walks the bytes. Below 0x80 a byte moves the walk on by one, unless it is a control
 * character. From 0x80 up, SequenceLength must accept a whole UTF-8 sequence, and the walk skips
 * past it. The first broken rule throws an ArgumentException that names the field and the byte
 * offset.
 */
#include "dwserver/services/StoredText.h"

#include <boost/format.hpp>

#include "common/Exception.h"

namespace {
// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[i] (a byte from 0x80 up), or 0.
std::size_t SequenceLength(const std::string& text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // The second byte's range narrows for some leads: after 0xE0 it must be 0xA0 to 0xBF, so E0 80
    // 80 is refused. Leads 0x80 to 0xC1 and 0xF5 up fall to the else branch and return 0.
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // This refuses a sequence cut off at the end and keeps the reads below inside the string: 0xE2
    // 0x82 as the last two bytes leaves 2 < 3.
    if (text.size() - i < length) return 0;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return 0;
    return length;
}
}

void StoredText::Check(const std::string& what, const std::string& text, std::size_t limit)
{
    // The limit counts bytes, not characters, so a 256-byte name holds fewer characters when they
    // are multibyte.
    if (text.size() > limit)
        throw ArgumentException(
            "", (boost::format("The %s is %d bytes long; at most %d are kept.") % what % text.size() % limit).str());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tab, newline and DEL fall under this test too.
        if (c < 0x20 || c == 0x7F)
            throw ArgumentException(
                "", (boost::format("The %s holds the control character 0x%02X at byte %d.") % what % int(c) % i).str());
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = SequenceLength(text, i);
        if (length == 0)
            throw ArgumentException("", (boost::format("The %s is not valid UTF-8 at byte %d.") % what % i).str());
        // The walk moves past the whole sequence, so its continuation bytes are never read as
        // leads.
        i += length;
    }
}
