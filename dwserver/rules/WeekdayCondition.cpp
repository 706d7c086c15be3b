/*
 * Holds when the member named by today's lowercased weekday is true. Validate checks the same
 * seven lowercased names.
 */
#include "dwserver/rules/WeekdayCondition.h"

#include <boost/algorithm/string/case_conv.hpp>

#include "common/DateTime.h"
#include "common/json/json.h"

bool WeekdayCondition::Evaluate(json_object_node& condition)
{
    const std::string today = boost::algorithm::to_lower_copy(DayOfWeekToString(DateTime::Now().DayOfWeek()));
    const auto found = condition.find(today);
    // A missing or non-bool member counts as false, not as an error.
    return found != condition.end() && found->second->is_bool() && found->second->as_bool();
}

bool WeekdayCondition::Validate(json_object_node& condition)
{
    // Relies on Sunday to Saturday being consecutive values.
    for (int day = Sunday; day <= Saturday; ++day) {
        const auto found = condition.find(boost::algorithm::to_lower_copy(DayOfWeekToString(day)));
        if (found != condition.end() && !found->second->is_bool()) return false;
    }
    return true;
}
