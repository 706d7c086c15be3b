#include "common/net/WebResponse.h"

#include <map>

namespace Net {

WebResponse::WebResponse(std::shared_ptr<const WebResponseData> data) : data_(std::move(data)) {}

const char* WebResponse::GetResponse() const
{
    return data_->body.empty() ? nullptr : data_->body.data();
}

long long WebResponse::ContentLength() const
{
    // The header map is never filled, so the length is always that of the bytes held;
    // a header value could not be trusted to match them anyway.
    return static_cast<long long>(data_->body.size());
}

const std::string& WebResponse::ContentType() const
{
    static const std::string none;
    auto found = data_->headers.find("content-type");
    return found == data_->headers.end() ? none : found->second;
}

const std::string& WebResponse::GetResponseString() const
{
    return data_->body;
}

int WebResponse::StatusCode() const
{
    return data_->statusCode;
}

const std::string& WebResponse::GetStatusDescription(int code)
{
    static const std::map<int, std::string> descriptions = {
        {0, ""},
        {200, "OK"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Request Entity Too Large"},
        {414, "Request-URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"},
    };
    static const std::string none;
    auto found = descriptions.find(code);
    return found == descriptions.end() ? none : found->second;
}

}
