#pragma once
// The trigger handlers by type, and what the rule manager asks of them.
#include <memory>

#include "common/json/json.h"
#include "dwserver/host/HandlerBase.h"
#include "dwserver/host/HandlerCollection.h"

class TriggerManager {
public:
    using Collection = HandlerCollection<std::shared_ptr<TriggerBase>>;

    explicit TriggerManager(IRuleSite& site) : handlers_(site) {}

    Collection& Handlers() { return handlers_; }

    // The handler of the trigger's "type" arms it; true when it is armed. A type
    // without handler throws KeyNotFoundException.
    bool Enable(json_object_node& rule, json_object_node& trigger);
    void Disable(json_object_node& rule, json_object_node& trigger);
    // Every element is checked, also after a failure, so each carries its own "error".
    bool Validate(json_array_node& triggers);
    bool ValidateTrigger(json_object_node& trigger);

private:
    Collection handlers_;
};
