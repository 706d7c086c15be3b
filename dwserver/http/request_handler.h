#pragma once
// The static file handler over the content root, and the interface through which
// connections hand over their requests.
#include <functional>
#include <string>

namespace http {
namespace server {

struct reply;
struct request;

class irequest_handler {
public:
    using reply_callback = std::function<void(reply)>;

    virtual ~irequest_handler() = default;
    virtual void handle_request(const request& req, reply& rep) = 0;
    // The connection's entry: done gets the reply, on the server's thread, now or
    // later; a handler whose answer takes time overrides this one.
    virtual void handle_request_async(const request& req, reply_callback done);
};

class request_handler {
public:
    explicit request_handler(std::string doc_root);

    // Resolves the target and serves the file it names.
    void handle_request(const request& req, reply& rep) const;

    // Serves a path made by resolve_target: 404 when there is no such regular file.
    void serve_file(const std::string& path, reply& rep) const;

    // Splits the target at the first '?' and decodes the path ('+' is a blank, "%hh"
    // a byte) into its one canonical spelling: "//" and "/./" collapse and a directory
    // gets "index.html". False for a path that cannot be decoded, does not start with
    // '/', or holds ".." or a NUL byte. The query stays as sent.
    static bool resolve_target(const std::string& uri, std::string& path, std::string& query);

    // The text after the last '.' of the last path element; empty when there is none.
    static std::string extension_of(const std::string& path);

private:
    const std::string doc_root_;
};

}  // namespace server
}  // namespace http
