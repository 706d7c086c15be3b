/*
 * Turns JSON numbers into ints by truncating toward zero and holding the result to the int range.
 */
#include "dwserver/rules/RuleJson.h"

#include <cmath>
#include <limits>

namespace RuleJson {

int IntegerPart(double value)
{
    // NaN gives 0.
    if (std::isnan(value)) return 0;
    const double whole = std::trunc(value);
    // For example, 1e300 gives the largest int, and -2.7 gives -2.
    if (whole >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (whole <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(whole);
}

bool TryGetRuleId(const json_object_node& rule, int& id)
{
    id = 0;
    const auto found = rule.find("id");
    if (found == rule.end() || !found->second->is_number()) return false;
    // The largest int is kept back: the next id after it would not fit.
    const double whole = std::trunc(found->second->as_number());
    // The negated test also rejects NaN. A value of 0.9 truncates to 0 and fails.
    if (!(whole >= 1 && whole < std::numeric_limits<int>::max())) return false;
    id = static_cast<int>(whole);
    return true;
}

int GetInteger(const json_object_node& object, const std::string& name)
{
    // get_number throws for a missing or non-number member.
    return IntegerPart(object.get_number(name));
}

int GetInteger(const json_object_node& object, const std::string& name, int fallback)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->second->is_number()) return fallback;
    return IntegerPart(found->second->as_number());
}

}
