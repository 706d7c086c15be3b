#pragma once

// An action handler that keeps pending stages (a delay, the end of a duration) of the
// rules that ran it. The rule manager drops them before a rule runs again, and when
// the rule is replaced or deleted.
class IDeferrableAction {
public:
    virtual ~IDeferrableAction() = default;
    virtual void ResetRule(int ruleId) = 0;
};
