/*
 * Builds a trigger's time on a given day. The date comes from "year", "month" and "day" where
 * given and from the day otherwise. The hour, minute and second come from "time" or, without it,
 * from the current clock.
 */
#include "dwserver/rules/DateTimeTrigger.h"

#include "common/json/json.h"
#include "dwserver/rules/RuleJson.h"

namespace {
int DatePart(const json_object_node& trigger, const char* name, int fallback)
{
    return trigger.is_defined(name) ? RuleJson::GetInteger(trigger, name) : fallback;
}
}

DateTime DateTimeTrigger::NominalTime(json_object_node& trigger, const DateTime& day)
{
    const DateTime clock = trigger.is_defined("time") ? DateTime::Parse(trigger.get_string("time")) : DateTime::Now();
    return DateTime(DatePart(trigger, "year", day.Year()), DatePart(trigger, "month", day.Month()),
                    DatePart(trigger, "day", day.Day()), clock.Hour(), clock.Minute(), clock.Second(), 0);
}
