#pragma once
// A "Rules" service that takes the handlers other services offer and runs nothing,
// for tests of services built on ServiceBase.
#include "dwserver/host/IRulesService.h"
#include "dwserver/host/IService.h"

class NullRulesService : public IService, public IRulesService {
public:
    void Close() override {}
    const char* DependsOn() override { return nullptr; }
    void Initialize(ParameterMap&) override {}
    const char* Key() override { return "Rules"; }
    void Loaded(ParameterMap&) override {}
    void AddAction(std::shared_ptr<ActionBase>) override {}
    void AddCondition(std::shared_ptr<ConditionBase>) override {}
    void AddTrigger(std::shared_ptr<TriggerBase>) override {}
    void RemoveAction(std::shared_ptr<ActionBase>) override {}
    void RemoveCondition(std::shared_ptr<ConditionBase>) override {}
    void RemoveTrigger(std::shared_ptr<TriggerBase>) override {}
};
