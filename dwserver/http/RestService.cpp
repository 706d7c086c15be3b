/*
 * Routes REST commands to the handlers that registered them and writes JSON replies. AddCommand
 * records, for each method, a command's handler, its declared parameters with their defaults, and
 * whether it needs the administrator. TryParseRequest then parses the query, checks admin rights,
 * fills defaults, reports missing and unknown parameters and calls the handler. When the handler
 * does not answer or throws, it falls back to echoing the parameters as JSON. Role checks go
 * through the "Auth" service that Initialize looks up; without it, every check that needs an
 * account fails. adminCommands_ is read and changed only under adminMutex_.
 */
#include "dwserver/http/RestService.h"

#include <pthread.h>

#include <vector>

#include <boost/format.hpp>

#include "common/ErrorText.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/StringOutput.h"
#include "common/Utilities.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/http/IAuthService.h"
#include "dwserver/http/Javascript.h"
#include "dwserver/http/QueryStringParser.h"
#include "dwserver/upnp/Gateway.h"
#include "dwserver/upnp/NetworkInformation.h"

namespace {
// A declared default of exactly '' marks a parameter optional with nothing filled in; an empty
// default marks it required; any other default is filled in when the parameter is absent.
const char* const NoDefault = "''";

std::string Setting(const ParameterMap& parameters, const std::string& name)
{
    auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

// Command names are stored without the leading slash: "/status" and "status" both give "status".
std::string CommandName(const std::string& path) { return !path.empty() && path[0] == '/' ? path.substr(1) : path; }

void AppendName(std::string& list, const std::string& name)
{
    if (!list.empty()) list += ", ";
    list += name;
}
}

std::shared_ptr<IService> CreateRestService(IServiceHost& host) { return std::make_shared<RestService>(host); }

RestService::RestService(IServiceHost& host) : host_(host) {}

RestService::~RestService() { Close(); }

void RestService::Close()
{
    // Joining waits for a port mapping still in progress, so destruction can block until the
    // attempt ends.
    if (portMapping_.joinable()) portMapping_.join();
}

void RestService::Initialize(ParameterMap& parameters)
{
    // Once started, the thread stays joinable until Close, so a later Initialize never starts a
    // second mapping.
    if (Setting(parameters, "PortMapping") == "true" && !portMapping_.joinable()) {
        Log::Write("Performing port mapping...");
        portMapping_ = std::thread([parameters] {
            pthread_setname_np(pthread_self(), "portmap");
            AddPortMapping(parameters);
        });
    }
    // rethrow_ only ever turns on; a later Initialize without the setting does not clear it.
    if (Setting(parameters, "Rethrow") == "true") rethrow_ = true;
    try {
        auth_ = host_.GetService("Auth");
    } catch (const KeyNotFoundException&) {
        // No accounts: protected routes and administrator commands stay closed.
    }
}

void RestService::AddPortMapping(const ParameterMap& parameters)
{
    try {
        const std::string interfaceName = Setting(parameters, "NetworkInterface");
        const std::string address =
            Net::NetworkInformation(interfaceName.empty() ? Net::NetworkInformation::CONSTANT_DefaultInterface
                                                          : interfaceName)
                .IpAddress();
        // Without an address on the chosen interface there is nothing to map, and the attempt ends
        // without a log line.
        if (address.empty()) return;
        int ssdpPort = 0;
        // The exception is caught below and logged, so a bad SsdpPort only costs the mapping.
        if (!Utilities::TryParseDecimal(Setting(parameters, "SsdpPort"), ssdpPort))
            throw NetworkException("SsdpPort is not a port number: " + Setting(parameters, "SsdpPort"));
        // Only a device on a network the hub is on may name the gateway.
        const auto networks = Net::NetworkInformation::LocalNetworks();
        Net::Gateway gateway(Net::SsdpSearch(Setting(parameters, "SsdpAddress"), ssdpPort),
                             [networks](const std::string& sender) {
                                 return Net::NetworkInformation::OnNetwork(sender, networks);
                             });
        gateway.AddPortMapping(address, CONSTANT_MappedPort, CONSTANT_MappedPort, CONSTANT_MappingDescription);
        Log::Write((boost::format("Port %d is mapped to %s.") % CONSTANT_MappedPort % address).str());
    } catch (...) {
        // Whatever goes wrong with the router, the hub still starts.
        Log::Write(Log::Warning, "Port mapping failed failed. " + CurrentErrorText());
    }
}

void RestService::AddCommand(INotifyRestCommand* notify, const std::string& command,
                             const std::string& parameterTemplate, Method method, bool adminOnly)
{
    if (!notify) throw ArgumentNullException("notify");
    if (command.empty()) throw ArgumentNullException("command");
    // The first registration creates the entry. Registering the same command and method again
    // merges into it: parameters are added or have their defaults replaced, acceptAny and
    // adminOnly can only turn on, and the handler is replaced.
    CommandInfo& info = (method == INotifyRestCommand::Post ? postCommands_ : getCommands_)[command];
    std::vector<std::string> tokens;
    Utilities::Split(parameterTemplate, tokens);
    for (const std::string& token : tokens) {
        if (token == "*") {
            info.acceptAny = true;
            continue;
        }
        const std::size_t equals = token.find('=');
        // Example: the tokens "id", "mode=fast" and "opt=''" declare id as required, mode with the
        // default "fast", and opt as optional with no default.
        info.parameters[token.substr(0, equals)] = equals == std::string::npos ? std::string() : token.substr(equals + 1);
    }
    info.adminOnly = info.adminOnly || adminOnly;
    info.notify = notify;
    if (info.adminOnly) {
        std::lock_guard<std::mutex> lock(adminMutex_);
        // The key is the method word and the command name, e.g. "POST reboot", the same form
        // MayRun builds from a request.
        adminCommands_.insert(AdminKey(method == INotifyRestCommand::Post ? "POST" : "GET", command));
    }
}

std::string RestService::AdminKey(const std::string& method, const std::string& command)
{
    return method + " " + command;
}

bool RestService::MayRun(const std::string& method, const std::string& path, const Credentials& credentials)
{
    {
        std::lock_guard<std::mutex> lock(adminMutex_);
        // Any method other than POST is looked up as GET, and the path's leading slash is dropped
        // so that it matches the registered name.
        if (!adminCommands_.count(AdminKey(iequals(method, "POST") ? "POST" : "GET", CommandName(path)))) return true;
    }
    if (Authorize(credentials, "Admin")) return true;
    LogAccessDenied(method, path, credentials.user);
    return false;
}

void RestService::RemoveCommands(INotifyRestCommand* notify)
{
    for (CommandMap* commands : {&getCommands_, &postCommands_}) {
        for (auto it = commands->begin(); it != commands->end();) {
            if (it->second.notify == notify) {
                // The lock guards only adminCommands_; the command maps themselves are changed
                // without it.
                std::lock_guard<std::mutex> lock(adminMutex_);
                adminCommands_.erase(AdminKey(commands == &postCommands_ ? "POST" : "GET", it->first));
                it = commands->erase(it);
            } else {
                ++it;
            }
        }
    }
}

bool RestService::OnAuthorize(const std::string& user, const std::string& password, const std::string& method,
                              const std::string& path)
{
    // Account creation is open to anyone, even without credentials, whatever the method.
    if (iequals(path, "/api/account/CreateAccount")) return true;
    const Credentials credentials{user, password};
    // GET needs any account (role ""), POST needs the administrator; every other method is refused
    // and logged.
    if ((iequals(method, "GET") && Authorize(credentials, "")) ||
        (iequals(method, "POST") && Authorize(credentials, "Admin")))
        return true;
    LogAccessDenied(method, path, user);
    return false;
}

bool RestService::Authorize(const Credentials& credentials, const std::string& role)
{
    // The cast yields null when no Auth service was found or it is not an IAuthService, and then
    // every role is refused.
    auto accounts = dynamic_cast<IAuthService*>(auth_.get());
    return accounts && accounts->Authorize(credentials.user, credentials.password, role);
}

void RestService::LogAccessDenied(const std::string& method, const std::string& path, const std::string& user)
{
    Log::Write(Log::Error, (boost::format("ACCESS DENIED: method=%s path=%s user=%s") % method % path % user).str());
}

bool RestService::OnRequest(const std::string& method, const std::string& uri, const std::string& content,
                            const Credentials& credentials, std::string& contentType, std::string& body)
{
    contentType.clear();
    Method selected;
    // Only GET and POST can name a command; any other method goes unhandled.
    if (iequals(method, "GET"))
        selected = INotifyRestCommand::Get;
    else if (iequals(method, "POST"))
        selected = INotifyRestCommand::Post;
    else
        return false;
    if (!TryParseRequest(selected, method, uri, content, credentials, body)) return false;
    contentType = "application/json";
    return true;
}

bool RestService::TryParseRequest(Method method, const std::string& methodName, const std::string& uri,
                                  const std::string& content, const Credentials& credentials, std::string& body)
{
    StringOutput output(body);
    CommandMap& commands = method == INotifyRestCommand::Post ? postCommands_ : getCommands_;
    std::string path;
    ParameterMap parameters;
    try {
        Net::QueryStringParser::Parse(uri, path, parameters);
    } catch (const FormatException& e) {
        // A command with a query that cannot be read is still answered, as an error.
        const std::string name = CommandName(uri.substr(0, uri.find('?')));
        // An unknown command with an unreadable query is left unhandled, like any other unknown
        // command.
        if (commands.find(name) == commands.end()) return false;
        Log::Write(Log::Error, "ERROR: " + e.Message());
        // Parameters parsed before the failure are dropped, so the error reply carries only the
        // command and the error.
        parameters.clear();
        WriteErrorResponse(name, e.Message(), parameters, output);
        return true;
    }

    const std::string name = CommandName(path);
    auto found = commands.find(name);
    if (found == commands.end()) return false;
    const CommandInfo& info = found->second;

    // A refused admin command still gets a JSON error reply, with the parameters that were sent
    // echoed back.
    if (info.adminOnly && !Authorize(credentials, "Admin")) {
        LogAccessDenied(methodName, path, credentials.user);
        WriteErrorResponse(name, "Access denied.", parameters, output);
        return true;
    }

    std::string missing;
    for (const auto& parameter : info.parameters) {
        if (parameters.count(parameter.first)) continue;
        // A parameter that was not sent is reported missing when its default is empty, gets its
        // default when it has one, and stays absent when its default is ''.
        if (parameter.second.empty())
            AppendName(missing, parameter.first);
        else if (parameter.second != NoDefault)
            parameters[parameter.first] = parameter.second;
    }
    if (!missing.empty()) {
        Utilities::SetConsoleColor(12);
        WriteErrorResponse(
            name, (boost::format("The following required parameters were not specified: '%s'") % missing).str(),
            parameters, output);
        return true;
    }

    std::string ignored;
    for (auto& parameter : parameters) {
        auto declared = info.parameters.find(parameter.first);
        if (declared != info.parameters.end()) {
            // Example, with the template "id mode=fast opt=''" and the query "id=1&mode=": mode
            // was sent empty and becomes "fast", id keeps "1", and opt stays absent.
            if (parameter.second.empty() && !declared->second.empty() && declared->second != NoDefault)
                parameter.second = declared->second;
        } else if (!info.acceptAny && !iequals(parameter.first, "content")) {
            AppendName(ignored, parameter.first);
        }
    }
    if (!ignored.empty()) {
        Log::Write(Log::Warning, "WARNING: Ignored parameters: " + ignored);
        // The warning goes into the parameters, so a handler sees it and a fallback reply shows
        // it.
        parameters["warning"] = "Ignored parameters: '" + ignored + "'";
    }
    // A non-empty body replaces any "content" given in the query.
    if (!content.empty()) parameters["content"] = content;

    // The handler writes into the reply itself; what a handler that fails half-way
    // wrote is cut off again, so no broken text stands in front of the error reply.
    INotifyRestCommand* notify = info.notify;
    const std::size_t start = body.size();
    bool handled = false;
    try {
        handled = notify->OnRestCommand(name, parameters, method, output);
    } catch (const Exception& e) {
        Log::Write(Log::Error, "ERROR: " + e.Message());
        parameters["error"] = e.Message();
        // The exception is rethrown only when Rethrow was set and a debugger is attached;
        // otherwise the error stays in the parameters for the fallback reply.
        if (rethrow_ && Utilities::IsDebuggerAttached()) throw;
    } catch (...) {
        Log::Write(Log::Error, "ERROR: General error.");
        parameters["error"] = "General error.";
        if (rethrow_ && Utilities::IsDebuggerAttached()) throw;
    }
    if (handled) return true;
    body.resize(start);
    Utilities::SetConsoleColor(11);
    // "content" is left out of the echo, so a request body is never written back; "command"
    // replaces any value the client sent under that name.
    parameters["command"] = name;
    parameters.erase("content");
    // The fallback echoes every remaining parameter, defaults, warning and any error included,
    // e.g. "command": "status" and "id": 1, with the number written bare.
    WriteJsonResponse(parameters, output);
    Utilities::SetConsoleColor(7);
    return true;
}

void RestService::WriteErrorResponse(const std::string& command, const std::string& error, ParameterMap& parameters,
                                     std::ostream& output)
{
    // The command name and the error overwrite any "command" or "error" the client sent.
    parameters["command"] = command;
    parameters.erase("content");
    parameters["error"] = error;
    WriteJsonResponse(parameters, output);
}

void RestService::WriteJsonResponse(const ParameterMap& parameters, std::ostream& output)
{
    // Example: { "command": "x", "error": "Access denied." } and then a newline; an empty map
    // gives "{  }".
    output << "{ ";
    bool first = true;
    for (const auto& parameter : parameters) {
        if (!first) output << ", ";
        first = false;
        // Names come from the client as freely as values do.
        output << Javascript::FormatString(parameter.first) << ": " << Javascript::FormatValue(parameter.second);
    }
    output << " }\n";
}
