#include "dwserver/http/AppServer.h"

#include "common/CommandRunner.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/iless.h"
#include "dwserver/host/IHttpRequestProcessor.h"
#include "dwserver/host/LoopInbox.h"

AppServer::AppServer(IServiceHost& host, LoopInbox& inbox, const std::string& address, const std::string& port,
                     const std::string& documentRoot, const http::server::server_options& options)
    : HttpServer(address, port, documentRoot, options),
      inbox_(inbox),
      documentRoot_(documentRoot),
      rest_(host.GetService("Rest")),
      processor_(ServiceAs<IHttpRequestProcessor>(rest_)),
      quietRoutes_{"/zevra/listen?channel=0"},
      protectedRoutes_{"/", "/index.html", "/dwserver.log", "/kitserver.log"}
{
}

bool AppServer::OnAuthorize(const Credentials& credentials, const std::string& method, const RequestTarget& target)
{
    if (!protectedRoutes_.count(target.path)) return true;
    Log::Write("Main:OnAuthorize(), need to authorize protected route");
    return processor_.OnAuthorize(credentials.user, credentials.password, method, target.path);
}

bool AppServer::OnRequest(const http::server::request& req, const RequestTarget& target,
                          const Credentials& credentials, std::string& contentType, std::ostream& output)
{
    if (!quietRoutes_.count(req.uri)) Log::Write(Log::Server, req.method + " " + req.uri);
    PrepareLogFile(target.path);
    contentType = target.mimeType;
    if (!contentType.empty()) return false;

    // The loop runs the REST service while this thread waits for the answer.
    return inbox_.PostRequest(req.method, req.uri, req.content, credentials, contentType, output);
}

void AppServer::PrepareLogFile(const std::string& path)
{
    if (iequals(path, "/dwserver.log")) {
        Log::Dump(documentRoot_ + "/dwserver.log");
    } else if (iequals(path, "/kitserver.log")) {
        // Non-interactive: a sudo that wants a password fails instead of waiting.
        Utilities::SystemCommandStatus(Command::Args(
            {"sudo", "-n", "cp", "/var/log/upstart/kitserver.log", documentRoot_ + "/kitserver.log"}));
    }
}
