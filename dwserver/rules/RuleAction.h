#pragma once
// "rule": runs another rule as a trigger would.
#include "dwserver/host/HandlerBase.h"

class RuleAction : public ActionBase {
public:
    const char* Key() override { return "rule"; }
    void Run(json_object_node& rule, json_object_node& action, ActionContext context) override;
    // The rule named by "id" must be stored, else "error" 6.
    bool Validate(json_object_node& action) override;
};
