#include "dwserver/http/AppServer.h"

#include "common/CommandRunner.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/iless.h"
#include "dwserver/host/IHttpRequestProcessor.h"
#include "dwserver/host/IRestGateway.h"

AppServer::AppServer(IServiceHost& host, IRestGateway& gateway, const std::string& address, const std::string& port,
                     const std::string& documentRoot, const http::server::server_options& options)
    : HttpServer(address, port, documentRoot, options),
      gateway_(gateway),
      documentRoot_(documentRoot),
      rest_(host.GetService("Rest")),
      processor_(ServiceAs<IHttpRequestProcessor>(rest_)),
      quietRoutes_{"/zevra/listen?channel=0"},
      protectedRoutes_{"/", "/index.html", "/dwserver.log", "/kitserver.log"}
{
}

bool AppServer::OnAuthorize(const Credentials& credentials, const std::string& method, const RequestTarget& target)
{
    // An administrator's command without the administrator's credentials hears 401,
    // as a protected page does, so a browser asks for them.
    if (!protectedRoutes_.count(target.path)) return processor_.MayRun(method, target.path, credentials);
    Log::Write("Main:OnAuthorize(), need to authorize protected route");
    return processor_.OnAuthorize(credentials.user, credentials.password, method, target.path);
}

void AppServer::OnRequest(const http::server::request& req, const RequestTarget& target,
                          const Credentials& credentials, AnswerCallback answer)
{
    if (!quietRoutes_.count(req.uri)) Log::Write(Log::Server, req.method + " " + req.uri);
    // OnAuthorize has passed this request's credentials for a protected path.
    if (protectedRoutes_.count(target.path)) PrepareLogFile(target.path);
    if (!target.mimeType.empty()) {
        answer(false, std::string(), std::string());
        return;
    }
    // The loop answers when the REST command is done; this thread serves others meanwhile.
    gateway_.PostRequest(RestCall{req.method, req.uri, req.content, credentials},
                      [answer](RestAnswer reply) {
                             answer(reply.handled, std::move(reply.contentType), std::move(reply.body));
                         });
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
