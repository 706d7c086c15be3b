#include "dwserver/protocol/ZevraInputRanges.h"

#include <algorithm>
#include <climits>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Utilities.h"
#include "dwserver/protocol/ZevraFieldList.h"
#include "dwserver/protocol/ZevraMessageTemplate.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

namespace {
using Range = ZevraInputRanges::Range;

// Rules that copy a value into another property can chain; a definition that loops
// must not hang the hub.
const int CONSTANT_MaxRuleDepth = 8;

Range TokenRange(const ZevraFieldList& fields, const std::string& token)
{
    const ZevraField* field = fields.Find(token);
    const int bytes = field ? field->Bytes() : 1;
    // An int fills four bytes; its sign bit is the top bit of the field.
    if (bytes >= 4) return {INT_MIN, 0xFFFFFFFFLL};
    return {0, (1LL << (8 * bytes)) - 1};
}

void Narrow(Range& range, const Range& other)
{
    range.low = std::max(range.low, other.low);
    range.high = std::min(range.high, other.high);
}

// Whether the step writes name into its message bytes, directly as a template token or
// through rules that copy it into one; range narrows to every place it goes.
bool Placed(const ZevraMessageTemplate& step, const std::string& name, int depth, Range& range)
{
    bool placed = false;
    for (const ZevraSendTemplate* send : {step.GetSendTemplate(), step.GetChecksumSendTemplate()}) {
        if (!send) continue;
        std::vector<std::string> tokens;
        Utilities::Split(send->Template(), tokens);
        for (const std::string& token : tokens) {
            if (!iequals(token, name)) continue;
            Narrow(range, TokenRange(send->Fields(), token));
            placed = true;
        }
    }
    if (depth >= CONSTANT_MaxRuleDepth) return placed;
    for (const auto& rule : step.Properties().AllRules()) {
        if (rule.context != ZevraMessagePropertyContext::Default && rule.context != ZevraMessagePropertyContext::Send) continue;
        int number;
        // A value text that reads as a number is that number, never a property.
        if (!rule.usingField.empty() || !iequals(rule.value, name) || Utilities::TryParseNumber(rule.value, number)) continue;
        if (Placed(step, rule.name, depth + 1, range)) placed = true;
    }
    return placed;
}
}

ZevraInputRanges::ZevraInputRanges(const std::string& input,
                                   const std::vector<std::shared_ptr<const ZevraMessageTemplate>>& steps)
{
    std::vector<std::string> names;
    Utilities::Split(input, names);
    for (const std::string& name : names) {
        Range range{INT_MIN, INT_MAX};
        bool placed = false;
        for (const auto& step : steps)
            if (step && Placed(*step, name, 0, range)) placed = true;
        if (placed) ranges_[name] = range;
    }
}

const ZevraInputRanges::Range* ZevraInputRanges::Find(const std::string& name) const
{
    const auto found = ranges_.find(name);
    return found == ranges_.end() ? nullptr : &found->second;
}

void ZevraInputRanges::Check(const std::string& command, const ZevraPropertyList& input) const
{
    for (const auto& entry : ranges_) {
        if (!input.ContainsKey(entry.first)) continue;
        const long long value = input.Value(entry.first);
        if (value >= entry.second.low && value <= entry.second.high) continue;
        throw ArgumentOutOfRangeException(
            "", (boost::format("Value %d of argument '%s' for device command '%s' is outside %d to %d.") % value %
                 entry.first % command % entry.second.low % entry.second.high)
                    .str());
    }
}

}
