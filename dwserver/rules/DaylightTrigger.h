#pragma once
// "daylight": sunrise or sunset at the hub's place, shifted by "offset" minutes.
#include "dwserver/rules/SunTimes.h"
#include "dwserver/rules/TimeTriggerBase.h"

class DaylightTrigger : public TimeTriggerBase {
public:
    explicit DaylightTrigger(const SunTimes& sun) : TimeTriggerBase("DaylightTrigger"), sun_(sun) {}
    const char* Key() override { return "daylight"; }

protected:
    // "time": "sunrise" (also when absent) or "sunset", in any letter case; anything
    // else is a FormatException. A day on which the sun does not rise or set (far
    // north or south) has no occurrence: the zero time, and a log line says why.
    DateTime NominalTime(json_object_node& trigger, const DateTime& day) override;

private:
    const SunTimes sun_;
};
