#pragma once
// A REST request on its way from the HTTP thread to the service loop, and its answer
// on the way back.
#include <functional>
#include <string>

#include "dwserver/host/Credentials.h"

struct RestCall {
    std::string method;
    std::string uri;
    std::string content;
    Credentials credentials;  // decide whether administrator-only commands may run
};

struct RestAnswer {
    bool handled = false;  // false: no REST command; the HTTP layer serves a file instead
    std::string contentType;
    std::string body;
};

// Called once on the service loop thread when the request is answered.
using RestCompletion = std::function<void(RestAnswer)>;
