#include "dwserver/rules/TimeCondition.h"

#include "common/DateTime.h"
#include "common/Exception.h"
#include "common/json/json.h"
#include "dwserver/rules/RuleJson.h"

namespace {
// A present part must be a number; it holds when its integer part is `actual`.
bool NumberPartHolds(const json_object_node& condition, const char* name, int actual)
{
    if (!condition.is_number(name)) throw FormatException();
    return RuleJson::GetInteger(condition, name) == actual;
}
}

bool TimeCondition::Evaluate(json_object_node& condition)
{
    const DateTime now = DateTime::Now();
    bool holds = true;
    bool any = false;
    // Every present part is read, so a bad one is reported even when another fails.
    if (condition.is_defined("month")) {
        holds = NumberPartHolds(condition, "month", now.Month()) && holds;
        any = true;
    }
    if (condition.is_defined("day")) {
        holds = NumberPartHolds(condition, "day", now.Day()) && holds;
        any = true;
    }
    if (condition.is_defined("from") && condition.is_defined("to")) {
        const DateTime from = DateTime::Parse(condition.get_string("from"));
        const DateTime to = DateTime::Parse(condition.get_string("to"));
        holds = from <= now && now <= to && holds;
        any = true;
    }
    if (!any) throw FormatException("Invalid condition expression.");
    return holds;
}
