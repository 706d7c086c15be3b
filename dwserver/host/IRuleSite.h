/*
 * Gives handlers service lookup by key, a check for a rule id, and a way to run a whole rule or
 * one action by its index.
 */
#pragma once
#include <memory>
#include <string>

#include "dwserver/host/HandlerBase.h"

class IService;

// What the rules engine offers to its handlers.
class IRuleSite {
public:
    virtual ~IRuleSite() = default;
    virtual std::shared_ptr<IService> GetService(const std::string& key) = 0;
    virtual bool IsRuleDefined(int id) = 0;
    virtual void RunAction(int ruleId, int actionIndex, ActionContext context) = 0;
    virtual void RunRule(int id) = 0;
};
