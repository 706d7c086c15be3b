#pragma once
// What one transfer brought back; the request and the response it yields share it.
#include <map>
#include <string>

#include "common/iless.h"

namespace Net {

// HTTP header names are one key whatever their letter case.
using HeaderMap = std::map<std::string, std::string, iless>;

struct WebResponseData {
    std::string body;  // the reply bytes
    HeaderMap headers; // of the reply headers only "content-type" is collected
    int statusCode = 0;
};

}
