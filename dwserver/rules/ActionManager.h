#pragma once
// The action handlers by type, and what the rule manager asks of them.
#include <memory>

#include "common/json/json.h"
#include "dwserver/host/HandlerBase.h"
#include "dwserver/host/HandlerCollection.h"

class IDeferrableAction;

class ActionManager {
public:
    using Collection = HandlerCollection<std::shared_ptr<ActionBase>>;

    explicit ActionManager(IRuleSite& site) : handlers_(site) {}

    Collection& Handlers() { return handlers_; }

    // A type without handler throws KeyNotFoundException.
    void Run(json_object_node& rule, json_object_node& action, ActionContext context);
    // An empty array is invalid; every element is checked, also after a failure.
    bool Validate(json_array_node& actions);
    bool ValidateAction(json_object_node& action);

    // The handler of that type when it keeps deferred stages; null otherwise.
    IDeferrableAction* Deferrable(const std::string& type) const;

private:
    Collection handlers_;
};
