/*
 * Lets a derived service declare its REST commands and rule handlers once and have them registered
 * and removed for it. The derived class fills the command map and the action, condition and
 * trigger lists in InitializeHandlers. Initialize calls that first, then hands each command to the
 * "Rest" service and each rule handler to the "Rules" service. Close takes them all back out and
 * empties the containers. OnRestCommand dispatches an incoming command by method and path to the
 * stored handler, passing it the derived object.
 */
#pragma once
// The base of services that declare REST commands and rule handlers.
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "common/iless.h"
#include "dwserver/host/HandlerBase.h"
#include "dwserver/host/INotifyRestCommand.h"
#include "dwserver/host/IRestService.h"
#include "dwserver/host/IRulesService.h"
#include "dwserver/host/IService.h"
#include "dwserver/host/IServiceHost.h"

// T must be the derived class itself, because OnRestCommand casts this object to T& before calling
// a handler.
template <typename T>
class ServiceBase : public IService, public INotifyRestCommand {
public:
    using Handler = std::function<bool(T&, ParameterMap&, std::ostream&)>;

    struct CommandInfo {
        std::string command;
        std::string parameterTemplate;
        Method method = Get;
        Handler handler;
        bool adminOnly = false;
    };

    explicit ServiceBase(IServiceHost& host) : host(host) {}

    // Both services are looked up again at close, so "Rules" and "Rest" must still exist when this
    // runs.
    void Close() override
    {
        auto& rules = ServiceAs<IRulesService>(GetService("Rules"));
        for (auto& action : actions) rules.RemoveAction(action);
        for (auto& condition : conditions) rules.RemoveCondition(condition);
        for (auto& trigger : triggers) rules.RemoveTrigger(trigger);
        ServiceAs<IRestService>(GetService("Rest")).RemoveCommands(this);
        actions.clear();
        conditions.clear();
        triggers.clear();
        commands.clear();
    }

    void Initialize(ParameterMap& parameters) override
    {
        // Runs before any registration, since the loops below only see what the handlers put into
        // the containers.
        InitializeHandlers();
        auto& rest = ServiceAs<IRestService>(GetService("Rest"));
        for (auto& entry : commands)
            rest.AddCommand(this, entry.second.command, entry.second.parameterTemplate, entry.second.method,
                            entry.second.adminOnly);
        auto& rules = ServiceAs<IRulesService>(GetService("Rules"));
        for (auto& action : actions) rules.AddAction(action);
        for (auto& condition : conditions) rules.AddCondition(condition);
        for (auto& trigger : triggers) rules.AddTrigger(trigger);
    }

    void Loaded(ParameterMap& parameters) override {}

    virtual void InitializeHandlers() = 0;

    bool OnRestCommand(const std::string& command, ParameterMap& parameters, Method method,
                       std::ostream& output) override
    {
        // The lookup key joins the method and the path: a GET of "Status" searches for "GET
        // Status".
        auto found = commands.find(KeyOf(command, method));
        // An unknown command, or one registered with an empty handler, returns false and counts as
        // not handled.
        if (found == commands.end() || !found->second.handler) return false;
        return found->second.handler(static_cast<T&>(*this), parameters, output);
    }

protected:
    // A second registration under the same method and path replaces the first.
    void RestCommand(const char* command, const char* parameterTemplate, Method method, Handler handler,
                     bool adminOnly = false)
    {
        // The map key uses the method as well as the path, so the same path may hold one GET
        // handler and one POST handler.
        commands[KeyOf(command, method)] = CommandInfo{command, parameterTemplate, method, std::move(handler), adminOnly};
    }

    void Action(std::shared_ptr<ActionBase> action) { actions.push_back(std::move(action)); }
    void Condition(std::shared_ptr<ConditionBase> condition) { conditions.push_back(std::move(condition)); }
    void Trigger(std::shared_ptr<TriggerBase> trigger) { triggers.push_back(std::move(trigger)); }

    std::shared_ptr<IService> GetService(const std::string& key) { return host.GetService(key); }

    IServiceHost& host;
    std::map<std::string, CommandInfo, iless> commands;
    std::list<std::shared_ptr<ActionBase>> actions;
    std::list<std::shared_ptr<ConditionBase>> conditions;
    std::list<std::shared_ptr<TriggerBase>> triggers;

private:
    static std::string KeyOf(const std::string& command, Method method)
    {
        // Every method other than Post is keyed as "GET ". For example, "Status" under Post gives
        // "POST Status", and under Get gives "GET Status".
        return (method == Post ? "POST " : "GET ") + command;
    }
};
