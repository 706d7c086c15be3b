#pragma once
// The registry and dispatcher of every REST command: splits the target, checks the
// parameters against the command's template, calls the owning service and writes
// the JSON reply. Runs on the service loop, except OnAuthorize (HTTP thread).
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "common/iless.h"
#include "dwserver/host/IHttpRequestProcessor.h"
#include "dwserver/host/IRestService.h"
#include "dwserver/host/IService.h"
#include "dwserver/host/IServiceHost.h"
#include "dwserver/host/Credentials.h"

class IAuthService;

class RestService : public IService, public IRestService, public IHttpRequestProcessor {
public:
    struct CommandInfo {
        bool acceptAny = false;  // the template held "*": unnamed parameters pass silently
        bool adminOnly = false;  // only a request with administrator credentials may run it
        // Name -> default: "" required, "''" optional without default, else the default.
        ParameterMap parameters;
        INotifyRestCommand* notify = nullptr;  // not owned
    };
    using CommandMap = std::map<std::string, CommandInfo, iless>;

    static constexpr int CONSTANT_MappedPort = 44140;
    static constexpr const char* CONSTANT_MappingDescription = "Brevia3";

    explicit RestService(IServiceHost& host);
    ~RestService() override;

    // IService
    void Close() override;
    const char* DependsOn() override { return nullptr; }
    void Initialize(ParameterMap& parameters) override;
    const char* Key() override { return "Rest"; }
    void Loaded(ParameterMap& parameters) override {}

    // IRestService. A name registered again gets the new template's parameters added,
    // the new target, and keeps "*" and the administrator flag once set.
    void AddCommand(INotifyRestCommand* notify, const std::string& command, const std::string& parameterTemplate,
                    Method method, bool adminOnly) override;
    void RemoveCommands(INotifyRestCommand* notify) override;

    // IHttpRequestProcessor: the protected web routes (HTTP thread).
    bool MayRun(const std::string& method, const std::string& path, const Credentials& credentials) override;
    bool OnAuthorize(const std::string& user, const std::string& password, const std::string& method,
                     const std::string& path) override;
    // False when the target is no registered command or the method neither GET nor
    // POST; never throws for anything a request carries.
    bool OnRequest(const std::string& method, const std::string& uri, const std::string& content,
                   const Credentials& credentials, std::string& contentType, std::string& body) override;

    // The default reply: every entry in name order, values by Javascript::FormatValue.
    static void WriteJsonResponse(const ParameterMap& parameters, std::ostream& output);

private:
    bool TryParseRequest(Method method, const std::string& methodName, const std::string& uri,
                         const std::string& content, const Credentials& credentials, std::string& body);
    // A reply holding the command name and an error, the request's other parameters kept.
    static void WriteErrorResponse(const std::string& command, const std::string& error, ParameterMap& parameters,
                                   std::ostream& output);
    bool Authorize(const Credentials& credentials, const std::string& role);
    static std::string AdminKey(const std::string& method, const std::string& command);
    static void LogAccessDenied(const std::string& method, const std::string& path, const std::string& user);
    // Asks the router to forward the mapped port to this hub; every failure is logged
    // and start-up goes on. Runs on its own thread: the search alone may wait seconds.
    static void AddPortMapping(const ParameterMap& parameters);

    IServiceHost& host_;
    // Looked up once and kept until destruction: the HTTP thread may still check
    // credentials while the host closes and releases its services.
    std::shared_ptr<IService> auth_;
    CommandMap getCommands_;   // service loop only
    CommandMap postCommands_;  // service loop only
    // "GET name" / "POST name" of the administrator's commands, for the HTTP thread.
    std::mutex adminMutex_;
    std::set<std::string, iless> adminCommands_;  // guarded by adminMutex_
    bool rethrow_ = false;
    // "portmap": started by Initialize with its own copy of the parameters, joined by
    // Close; it touches nothing of the service.
    std::thread portMapping_;
};
