#pragma once
// The service "Rules": the rule store with its REST commands and its place in the
// settings file, and the registry of the trigger, condition and action handlers
// that this and other services offer.
#include <memory>
#include <mutex>
#include <string>

#include "dwserver/host/IPersistService.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/host/IRulesService.h"
#include "dwserver/host/LoopPoster.h"
#include "dwserver/host/ServiceBase.h"
#include "dwserver/rules/ActionManager.h"
#include "dwserver/rules/ConditionManager.h"
#include "dwserver/rules/RuleManager.h"
#include "dwserver/rules/SunTimes.h"
#include "dwserver/rules/TriggerManager.h"

class RulesService : public ServiceBase<RulesService>, public IPersistService, public IRulesService, public IRuleSite {
public:
    explicit RulesService(IServiceHost& host);

    // IService
    void Close() override;
    const char* DependsOn() override { return "Rest Alarm"; }
    void Initialize(ParameterMap& parameters) override;
    const char* Key() override { return "Rules"; }
    // A hub started without a settings file still arms its triggers and the midnight refresh.
    void Loaded(ParameterMap& parameters) override;
    void InitializeHandlers() override;

    // IPersistService: "/Settings/Rules", the rule text in one CDATA section.
    void Load(Xml::XmlDocument& document) override;
    void Save(Xml::XmlWriter& writer) override;

    // IRulesService
    void AddAction(std::shared_ptr<ActionBase> action) override;
    void AddCondition(std::shared_ptr<ConditionBase> condition) override;
    void AddTrigger(std::shared_ptr<TriggerBase> trigger) override;
    void RemoveAction(std::shared_ptr<ActionBase> action) override;
    void RemoveCondition(std::shared_ptr<ConditionBase> condition) override;
    void RemoveTrigger(std::shared_ptr<TriggerBase> trigger) override;

    // IRuleSite
    std::shared_ptr<IService> GetService(const std::string& key) override;
    bool IsRuleDefined(int id) override;
    void RunAction(int ruleId, int actionIndex, ActionContext context) override;
    void RunRule(int id) override;

    TriggerManager& Triggers() { return triggers_; }
    ConditionManager& Conditions() { return conditions_; }
    ActionManager& Actions() { return actions_; }
    RuleManager& Rules() { return rules_; }

private:
    bool OnList(ParameterMap& parameters, std::ostream& output);
    bool OnRun(ParameterMap& parameters, std::ostream& output);
    bool OnSetRules(RuleManager::Mode mode, ParameterMap& parameters, std::ostream& output);

    std::string mailer_;  // host parameter "Mailer"
    // The place of the daylight trigger: host parameters Latitude and Longitude.
    SunTimes sun_{SunTimes::DefaultLatitude, SunTimes::DefaultLongitude};
    // The mail action's work ends on a thread of its own, maybe after this service
    // closed: it reaches the service loop only while the service is open.
    LoopPoster loop_;
    TriggerManager triggers_;
    ConditionManager conditions_;
    ActionManager actions_;
    RuleManager rules_;  // uses the three managers above
};
