/*
 * Registers rule handlers with the engine and removes them, with one add and one remove method for
 * each handler kind, each passed as a shared pointer.
 */
#pragma once
#include <memory>

#include "dwserver/host/HandlerBase.h"

// The registry of rule handlers.
class IRulesService {
public:
    virtual ~IRulesService() = default;
    virtual void AddAction(std::shared_ptr<ActionBase> action) = 0;
    virtual void AddCondition(std::shared_ptr<ConditionBase> condition) = 0;
    virtual void AddTrigger(std::shared_ptr<TriggerBase> trigger) = 0;
    virtual void RemoveAction(std::shared_ptr<ActionBase> action) = 0;
    virtual void RemoveCondition(std::shared_ptr<ConditionBase> condition) = 0;
    virtual void RemoveTrigger(std::shared_ptr<TriggerBase> trigger) = 0;
};
