#pragma once
// "time": holds in a month, on a day of the month, and/or between two times.
#include "dwserver/host/HandlerBase.h"

class TimeCondition : public ConditionBase {
public:
    const char* Key() override { return "time"; }
    bool Evaluate(json_object_node& condition) override;
};
