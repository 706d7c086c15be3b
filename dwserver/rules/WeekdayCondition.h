#pragma once
// "weekday": holds on the days whose member ("monday" to "sunday") is true.
#include "dwserver/host/HandlerBase.h"

class WeekdayCondition : public ConditionBase {
public:
    const char* Key() override { return "weekday"; }
    bool Evaluate(json_object_node& condition) override;
    // Present day members must be bools; other members are not looked at.
    bool Validate(json_object_node& condition) override;
};
