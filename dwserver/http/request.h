#pragma once
// One HTTP request as received.
#include <string>
#include <vector>

#include "dwserver/http/header.h"

namespace http {
namespace server {

struct request {
    std::string method;
    std::string uri;  // the target as sent: path and query, still escaped
    int http_version_major = 0;
    int http_version_minor = 0;
    std::vector<header> headers;  // arrival order, duplicates kept
    std::string content;

    // The value of the first header of that name (any letter case), or null.
    const std::string* find_header(const std::string& name) const;
};

}  // namespace server
}  // namespace http
