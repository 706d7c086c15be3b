#include "dwserver/http/request.h"

#include "common/iless.h"

namespace http {
namespace server {

const std::string* request::find_header(const std::string& name) const
{
    for (const auto& h : headers)
        if (iequals(h.name, name)) return &h.value;
    return nullptr;
}

}  // namespace server
}  // namespace http
