/*
 * Checks and encodes UTF-8 for the JSON reader and writer. sequence_length tests one multi-byte
 * sequence against the well-formed ranges and refuses overlong forms, surrogates and code points
 * above U+10FFFF. append encodes a code point in one to four bytes. from_lenient uses both to turn
 * each stray byte of 0x80 or more into the two-byte UTF-8 of its Latin-1 character, so the reader
 * and writer treat such bytes alike.
 */
#include "common/json/json_utf8.h"

namespace json_utf8 {

namespace {
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

// Needs i below text.size(); left counts the bytes from i to the end, so a sequence cut off by the
// end of the text gives 0 instead of a read past it. Example: E2 82 AC has continuations 82 and
// AC, and E2 is neither E0 nor ED, so the result is 3.
std::size_t sequence_length(const std::string& text, std::size_t i)
{
    const std::size_t left = text.size() - i;
    const auto b0 = static_cast<unsigned char>(text[i]);
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return left >= 2 && is_continuation(at(1)) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !is_continuation(at(1)) || !is_continuation(at(2)))
            return 0;
        if (b0 == 0xE0 && at(1) < 0xA0)  // overlong
            return 0;
        if (b0 == 0xED && at(1) > 0x9F)  // surrogate
            return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !is_continuation(at(1)) || !is_continuation(at(2)) || !is_continuation(at(3)))
            return 0;
        if (b0 == 0xF0 && at(1) < 0x90)  // overlong
            return 0;
        if (b0 == 0xF4 && at(1) > 0x8F)  // beyond U+10FFFF
            return 0;
        return 4;
    }
    return 0;  // a continuation byte, C0, C1 or F5 to FF
}

// The branch is chosen by the number of bits in cp. Example: U+00E9 takes the two-byte branch,
// giving 0xC0|(0xE9>>6) = C3 and 0x80|(0xE9&0x3F) = A9.
void append(std::string& out, unsigned long cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string from_lenient(std::string text)
{
    std::size_t i = 0;
    // Nearly every text is plain or well-formed: copy only from the first stray byte on.
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = sequence_length(text, i);
        if (length == 0)
            break;
        i += length;
    }
    if (i == text.size())
        return text;
    // The prefix already known to be well-formed is copied once. After it, each sequence is
    // checked again, and a byte that starts none becomes two bytes: a lone E9 becomes C3 A9.
    std::string out(text, 0, i);
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : sequence_length(text, i);
        if (length == 0) {
            append(out, c);
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace json_utf8
