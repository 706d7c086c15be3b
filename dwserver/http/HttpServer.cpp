/*
 * Connects the generic HTTP server to the application. Each request's target is parsed once, and
 * its credentials are read from the Authorization header and checked through OnAuthorize before
 * OnRequest sees the request. A bad target gets a 400 reply and refused credentials a 401
 * challenge, and in both cases OnRequest is not called. OnRequest may answer from any thread; its
 * answer is posted back to the server's thread, where it becomes either a 200 reply with the given
 * body and type or a static file from the request handler.
 */
#include "dwserver/http/HttpServer.h"

#include <exception>
#include <sstream>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/iless.h"
#include "dwserver/http/Base64.h"
#include "dwserver/http/mime_types.h"

using http::server::header;
using http::server::reply;
using http::server::request;

namespace {
// Splits "user:password" at the first colon; false without one.
bool SplitCredentials(const std::string& text, std::string& user, std::string& password)
{
    // Only the first colon splits, so a password may hold colons and a user name cannot: "a:b:c"
    // gives user "a" and password "b:c"; an empty user or password is accepted.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    user = text.substr(0, colon);
    password = text.substr(colon + 1);
    return true;
}

// Basic credentials are decoded bytes; control characters have no place in them.
bool HasControl(const std::string& text)
{
    // Reading bytes as unsigned char lets 128 and above pass, so UTF-8 names are kept; only 0 to
    // 31 and 127 count as control.
    for (unsigned char c : text)
        if (c < 32 || c == 127) return true;
    return false;
}

reply Unauthorized()
{
    // The challenge header is what makes a browser ask for a user and password and retry with a
    // Basic header.
    reply rep = reply::stock_reply(reply::unauthorized);
    rep.headers.push_back({"WWW-Authenticate", "Basic realm=\"dwserver\""});
    return rep;
}
}

HttpServer::HttpServer(const std::string& address, const std::string& port, const std::string& documentRoot,
                       const http::server::server_options& options)
try : server(address, port, documentRoot, options), address_(address) {
} catch (const std::exception& e) {
    // Any failure of the base constructor, binding included, is reported with the address and port
    // it tried.
    throw HttpServerException((boost::format("Cannot listen on %s:%s. %s") % address % port % e.what()).str());
}

std::string HttpServer::Port() const { return std::to_string(bound_port()); }

void HttpServer::Run()
{
    try {
        run();
    } catch (const std::exception& e) {
        throw HttpServerException(e.what());
    }
}

void HttpServer::Stop() { stop(); }

void HttpServer::handle_request_async(const request& req, reply_callback done)
{
    RequestTarget target;
    if (!Parse(req.uri, target)) {
        done(reply::stock_reply(reply::bad_request));
        return;
    }
    Credentials credentials;
    // The result is not needed: without a usable header both fields are empty, and OnAuthorize
    // decides what an anonymous request may have.
    get_authorization_header(req.headers, credentials.user, credentials.password);
    if (!OnAuthorize(credentials, req.method, target)) {
        done(Unauthorized());
        return;
    }
    // The path is copied into the callback because target is local and gone once this method
    // returns.
    OnRequest(req, target, credentials,
              [this, path = target.path, done](bool handled, std::string contentType, std::string body) mutable {
                  // The answer may come from the service loop: the reply is made and
                  // written on the server's thread. The connection goes along, so the
                  // loop's copy of this callback keeps no hold on it: it must end on
                  // the server's thread, with its server still there.
                  post([this, path = std::move(path), done = std::move(done), handled,
                        contentType = std::move(contentType), body = std::move(body)]() mutable {
                      reply rep;
                      if (handled)
                          set_response(rep, std::move(body), contentType);
                      else
                          request_handler_.serve_file(path, rep);
                      done(std::move(rep));
                  });
              });
}

bool HttpServer::get_authorization_header(const std::vector<header>& headers, std::string& user,
                                          std::string& password)
{
    static const std::string basic = "Basic ";
    for (const header& h : headers) {
        if (!iequals(h.name, "Authorization")) continue;
        std::string decoded;
        if (h.value.size() > basic.size() && iequals(h.value.substr(0, basic.size()), basic) &&
            Base64::Decode(h.value.substr(basic.size()), decoded) && !HasControl(decoded) &&
            SplitCredentials(decoded, user, password))
            return true;
        // A Basic value that fails any check above falls through to here, so "Basic x:y" is read
        // as user "Basic x" and password "y".
        if (SplitCredentials(h.value, user, password)) return true;
    }
    user.clear();
    password.clear();
    return false;
}

bool HttpServer::Parse(const std::string& uri, RequestTarget& target)
{
    if (!http::server::request_handler::resolve_target(uri, target.path, target.query)) return false;
    const std::string extension = http::server::request_handler::extension_of(target.path);
    // extension_to_type is given an empty default, so an unknown extension leaves mimeType empty,
    // as no extension does.
    target.mimeType = extension.empty() ? std::string() : http::server::mime_types::extension_to_type(extension, "");
    return true;
}

void HttpServer::set_response(reply& rep, std::string body, const std::string& contentType)
{
    // Resetting the reply drops any status or headers it already had before the 200, length and
    // type are set.
    rep = reply();
    rep.status = reply::ok;
    rep.content = std::move(body);
    rep.headers.push_back({"Content-Length", std::to_string(rep.content.size())});
    rep.headers.push_back({"Content-Type", contentType});
}
