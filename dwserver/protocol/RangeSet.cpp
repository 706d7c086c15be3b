#include "dwserver/protocol/RangeSet.h"

#include "common/Utilities.h"

RangeSet::RangeSet(const std::string& text)
{
    std::vector<std::string> tokens;
    Utilities::Split(text, tokens);
    for (const auto& token : tokens) {
        const size_t dash = token.find('-');
        if (dash == std::string::npos) {
            const int value = Utilities::ParseByte(token);
            ranges_.push_back({value, value});
            continue;
        }
        const std::string low = token.substr(0, dash);
        const std::string high = token.substr(dash + 1);
        // A lone "-" names no byte at all.
        if (low.empty() && high.empty()) Utilities::ParseByte(token);
        ranges_.push_back({low.empty() ? 0x00 : Utilities::ParseByte(low), high.empty() ? 0xFF : Utilities::ParseByte(high)});
    }
}

bool RangeSet::InRange(int value) const
{
    if (ranges_.empty()) return true;
    for (const auto& range : ranges_)
        if (range.low <= value && value <= range.high) return true;
    return false;
}
