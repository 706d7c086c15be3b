#pragma once
// "datetime": a time of day, on a given date or every day.
#include "dwserver/rules/TimeTriggerBase.h"

class DateTimeTrigger : public TimeTriggerBase {
public:
    DateTimeTrigger() : TimeTriggerBase("DateTimeTrigger") {}
    const char* Key() override { return "datetime"; }

protected:
    // "time" (only its time of day) or now's; "year", "month", "day" or the day's.
    DateTime NominalTime(json_object_node& trigger, const DateTime& day) override;
};
