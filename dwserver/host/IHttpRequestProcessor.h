#pragma once
#include <ostream>
#include <string>

// What the HTTP layer asks of the REST service.
class IHttpRequestProcessor {
public:
    virtual ~IHttpRequestProcessor() = default;
    virtual bool OnAuthorize(const std::string& user, const std::string& password, const std::string& method,
                             const std::string& path) = 0;
    // False when the request is not a REST command (the HTTP layer then serves a file).
    virtual bool OnRequest(const std::string& method, const std::string& uri, const std::string& content,
                           std::string& contentType, std::ostream& output) = 0;
};
