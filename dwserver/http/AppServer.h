#pragma once
// dwserver's HTTP server: credentials for the protected pages, REST requests handed
// to the service loop, everything else from the content root.
#include <memory>
#include <set>
#include <string>

#include "common/iless.h"
#include "dwserver/host/IServiceHost.h"
#include "dwserver/http/HttpServer.h"

class IHttpRequestProcessor;
class IRestGateway;

class AppServer : public HttpServer {
public:
    // The service "Rest" must exist; the host and the gateway are borrowed.
    AppServer(IServiceHost& host, IRestGateway& gateway, const std::string& address, const std::string& port,
              const std::string& documentRoot,
              const http::server::server_options& options = http::server::server_options());

protected:
    bool OnAuthorize(const Credentials& credentials, const std::string& method, const RequestTarget& target) override;
    void OnRequest(const http::server::request& req, const RequestTarget& target, const Credentials& credentials,
                   AnswerCallback answer) override;

private:
    // Refreshes the log file the path names, if any. Runs a command or rewrites a
    // file, so only for a protected path whose credentials have passed.
    void PrepareLogFile(const std::string& path);

    IRestGateway& gateway_;
    const std::string documentRoot_;
    // Held for the server's life, so the HTTP thread never walks the host's service
    // list while the host closes it.
    std::shared_ptr<IService> rest_;
    IHttpRequestProcessor& processor_;     // rest_ viewed as processor
    const std::set<std::string> quietRoutes_;  // whole targets not logged
    // Canonical paths needing credentials, in any letter case: the log preparation
    // does not care for case either, and a file system might not.
    const NameSet protectedRoutes_;
};
