#pragma once
// The application side of the HTTP server: credentials, the protected-route check,
// and the choice between the application's answer and a static file.
#include <functional>
#include <string>
#include <vector>

#include "dwserver/host/Credentials.h"
#include "dwserver/http/server.h"

// The request target, decoded and normalised once for every use.
struct RequestTarget {
    std::string path;      // canonical path of the file it would name ("/" is "/index.html")
    std::string query;     // as sent, after the first '?'
    std::string mimeType;  // of the path's extension; empty when none or not a known type
};

class HttpServer : public http::server::server {
public:
    // HttpServerException when the server cannot listen there.
    HttpServer(const std::string& address, const std::string& port, const std::string& documentRoot,
               const http::server::server_options& options = http::server::server_options());

    // The configured address, and the port actually bound.
    const std::string& Address() const { return address_; }
    std::string Port() const;

    // Serves until stopped; a failure of the I/O service is an HttpServerException.
    void Run();
    // From any thread.
    void Stop();

    void handle_request_async(const http::server::request& req, reply_callback done) override;

    // The first Authorization header that carries credentials, either as the bare
    // "user:password" value or in the Basic scheme. False and both empty without one.
    static bool get_authorization_header(const std::vector<http::server::header>& headers, std::string& user,
                                         std::string& password);
    // False for a target that names no servable path.
    static bool Parse(const std::string& uri, RequestTarget& target);
    static void set_response(http::server::reply& rep, std::string body, const std::string& contentType);

protected:
    // Whether the credentials may have this request.
    virtual bool OnAuthorize(const Credentials& credentials, const std::string& method,
                             const RequestTarget& target) = 0;
    // The application's answer, once, from any thread, now or later: handled with the body
    // and its content type, or not handled, and the target is served as a static file.
    using AnswerCallback = std::function<void(bool handled, std::string contentType, std::string body)>;
    virtual void OnRequest(const http::server::request& req, const RequestTarget& target,
                           const Credentials& credentials, AnswerCallback answer) = 0;

private:
    const std::string address_;
};
