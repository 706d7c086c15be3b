#pragma once
// The condition handlers by type, and the evaluation of condition expressions: an
// object is one condition, an array combines operands with "and", "or" and "not".
#include <memory>

#include "common/json/json.h"
#include "dwserver/host/HandlerBase.h"
#include "dwserver/host/HandlerCollection.h"

class ConditionManager {
public:
    using Collection = HandlerCollection<std::shared_ptr<ConditionBase>>;

    explicit ConditionManager(IRuleSite& site) : handlers_(site) {}

    Collection& Handlers() { return handlers_; }

    // Throws FormatException, KeyNotFoundException or a json exception for an
    // expression it cannot read.
    bool Evaluate(json_node& expression);
    // True when the whole expression can be evaluated and every handler accepts its
    // condition; every operand is checked.
    bool Validate(json_node& expression);

private:
    bool EvaluateObject(json_object_node& condition);
    bool EvaluateArray(json_array_node& expression);

    Collection handlers_;
    // Set for one Validate call: no early exit, handlers validate instead of evaluating.
    bool validating_ = false;
};
