#pragma once
#include <string>

#include "dwserver/host/Credentials.h"

// What the HTTP layer asks of the REST service.
class IHttpRequestProcessor {
public:
    virtual ~IHttpRequestProcessor() = default;
    virtual bool OnAuthorize(const std::string& user, const std::string& password, const std::string& method,
                             const std::string& path) = 0;
    // Whether the credentials may run the command the path names: false only for an
    // administrator's command without the administrator's credentials. Called on the
    // HTTP thread before the request is read on, so the client hears 401 at once.
    virtual bool MayRun(const std::string& method, const std::string& path, const Credentials& credentials)
    {
        return true;
    }
    // False when the request is not a REST command (the HTTP layer then serves a file).
    // The credentials the request carried decide whether administrator-only
    // commands may run. The reply is appended to body, which the caller can then
    // move on as it is: a whole house's description is no small string to copy.
    virtual bool OnRequest(const std::string& method, const std::string& uri, const std::string& content,
                           const Credentials& credentials, std::string& contentType, std::string& body) = 0;
};
