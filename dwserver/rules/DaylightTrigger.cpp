/*
 * Chooses sunrise or sunset from "time" and asks SunTimes for that event on the given day, shifted
 * by "offset". An event that cannot be computed yields the zero DateTime after a log line.
 */
#include "dwserver/rules/DaylightTrigger.h"

#include "common/Exception.h"
#include "common/Log.h"
#include "common/iless.h"
#include "common/json/json.h"
#include "dwserver/rules/RuleJson.h"

DateTime DaylightTrigger::NominalTime(json_object_node& trigger, const DateTime& day)
{
    SunTimes::Event event = SunTimes::Sunrise;
    if (trigger.is_defined("time")) {
        const std::string& name = trigger.get_string("time");
        if (iequals(name, "sunset"))
            event = SunTimes::Sunset;
        else if (!iequals(name, "sunrise"))
            throw FormatException();
    }
    // "offset" must read as an integer through RuleJson; when it is absent, 0 leaves the event
    // time unshifted.
    const int offset = trigger.is_defined("offset") ? RuleJson::GetInteger(trigger, "offset") : 0;
    const SunTime sun = sun_.Compute(day, event, offset);
    if (sun) return sun.time;
    Log::Write(Log::Automation, "DaylightTrigger: no " + std::string(event == SunTimes::Sunrise ? "sunrise" : "sunset") +
                                    " on " + day.ToString("%m/%d/%Y") + ": " + sun.Reason());
    return DateTime();
}
