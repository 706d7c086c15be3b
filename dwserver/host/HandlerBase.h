/*
 * Declares the bases that rule handlers implement: each handler gives a key and is bound to a rule
 * site by its collection. Triggers, actions and conditions then work on a rule's JSON nodes.
 */
#pragma once
// The bases of rule triggers, conditions and actions.
#include "common/Exception.h"

class IRuleSite;
class json_object_node;

enum ActionContext { Default = 0, Delay = 1, Duration = 2, Continue = 3 };

class HandlerBase {
public:
    virtual ~HandlerBase() = default;
    virtual const char* Key() = 0;
    virtual void Close() {}
    virtual void Initialize() {}
    virtual void SetSite(IRuleSite* site) { site_ = site; }

    IRuleSite& RuleSite() const
    {
        // Throws until a collection has set the site, and again once removal has cleared it to
        // null.
        if (!site_) throw InvalidOperationException();
        return *site_;
    }

private:
    IRuleSite* site_ = nullptr;  // borrowed from the collection that holds this handler
};

class TriggerBase : public HandlerBase {
public:
    virtual bool Disable(json_object_node& rule, json_object_node& trigger) = 0;
    // True when the trigger is ready.
    virtual bool Enable(json_object_node& rule, json_object_node& trigger) = 0;
    virtual bool Validate(json_object_node& trigger) = 0;
};

class ActionBase : public HandlerBase {
public:
    virtual void Run(json_object_node& rule, json_object_node& action, ActionContext context) = 0;
    virtual bool Validate(json_object_node& action) = 0;
};

class ConditionBase : public HandlerBase {
public:
    virtual bool Evaluate(json_object_node& condition) = 0;
    virtual bool Validate(json_object_node& condition)
    {
        // The default validation only evaluates: a condition that throws on its node fails
        // validation, and any result it returns counts as valid.
        Evaluate(condition);
        return true;
    }
};
