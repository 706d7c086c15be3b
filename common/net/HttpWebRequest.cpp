#include "common/net/HttpWebRequest.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>

#include <boost/system/system_error.hpp>

#include "common/Exception.h"
#include "common/net/HttpConnection.h"
#include "common/net/HttpReplyParser.h"

namespace Net {

namespace {
std::mutex initializeMutex;                 // serialises Initialize() and Shutdown()
std::atomic<bool> initialized{false};       // written under initializeMutex

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void RequireHttp(const std::string& scheme)
{
    const std::string lower = Lower(scheme);
    if (lower != "http" && lower != "https") throw WebException("Protocol \"" + scheme + "\" not supported");
}

bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One hop of the transfer: what goes out to one URI.
struct Hop {
    Uri uri;
    std::string method;
    std::string body;
    bool first = true;
    bool bodyDropped = false;  // by a redirect that turned the request into a GET
};

std::string RequestText(const Hop& hop, const HeaderMap& headers)
{
    std::string text = hop.method + " " + hop.uri.PathAndQuery() + " HTTP/1.1\r\n";
    // The caller's host header names the first URI only; a redirect names its own.
    const auto host = headers.find("host");
    text += "Host: " + (hop.first && host != headers.end() && !host->second.empty() ? host->second : hop.uri.Authority()) + "\r\n";
    bool connection = false;
    for (const auto& header : headers) {
        const std::string name = Lower(header.first);
        if (header.second.empty() || name == "host" || name == "content-length") continue;
        // A body dropped on the way (a redirect to GET) takes its type along.
        if (name == "content-type" && hop.bodyDropped) continue;
        if (name == "connection") connection = true;
        text += header.first + ": " + header.second + "\r\n";
    }
    // One request per connection unless the caller asked otherwise.
    if (!connection) text += "Connection: close\r\n";
    // A POST or PUT says so even when empty: some servers wait for a body otherwise.
    const bool sendsBody = hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH";
    if (!hop.body.empty() || sendsBody) text += "Content-Length: " + std::to_string(hop.body.size()) + "\r\n";
    text += "\r\n";
    text += hop.body;
    return text;
}
}

void HttpWebRequest::Initialize()
{
    std::lock_guard<std::mutex> lock(initializeMutex);
    // OpenSSL sets itself up on first use; the flag keeps the documented contract.
    initialized = true;
}

void HttpWebRequest::Shutdown()
{
    std::lock_guard<std::mutex> lock(initializeMutex);
    initialized = false;
}

HttpWebRequest::HttpWebRequest(const std::string& uri)
{
    if (!initialized) throw InvalidOperationException("Library not initialized");
    uri_ = Uri(uri);
    AddHeader("accept", "*/*");
    AddHeader("host", uri_.Authority());
}

void HttpWebRequest::AddHeader(const std::string& name, const std::string& value)
{
    // One header per line: a line break in a name or value would forge further headers.
    if (name.find_first_of("\r\n:") != std::string::npos || name.empty()) throw ArgumentException("name");
    if (value.find_first_of("\r\n") != std::string::npos) throw ArgumentException("value");
    headers_[name] = value;
}

std::string HttpWebRequest::GetHeader(const std::string& name) const
{
    auto found = headers_.find(name);
    return found == headers_.end() ? std::string() : found->second;
}

void HttpWebRequest::ContentLength(long long length)
{
    AddHeader("content-length", std::to_string(length));
}

long long HttpWebRequest::ContentLength() const
{
    const std::string text = GetHeader("content-length");
    char* end = nullptr;
    const long long length = std::strtoll(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' ? 0 : length;
}

void HttpWebRequest::SetRequestContent(const std::string& body)
{
    body_ = body;
    ContentLength(static_cast<long long>(body_.size()));
}

WebResponse HttpWebRequest::GetResponse()
{
    response_ = std::make_shared<WebResponseData>();
    const auto deadline = timeout_ > 0 ? HttpConnection::Clock::now() + std::chrono::milliseconds(timeout_)
                                       : HttpConnection::Clock::time_point::max();
    Hop hop{uri_, method_, body_, true, false};
    try {
        RequireHttp(hop.uri.Scheme());
        // The method heads the request line: a space or line break in it would forge one.
        if (method_.empty() || method_.find_first_of(" \t\r\n") != std::string::npos)
            throw WebException("Bad request method");
        for (long redirects = 0;; ++redirects) {
            HttpConnection connection(deadline, timeout_);
            connection.Open(hop.uri, caFile_);
            connection.Write(RequestText(hop, headers_));
            HttpReplyParser reply(hop.method == "HEAD");
            connection.ReadReply(reply);

            const std::string location = reply.Header("location");
            if (!IsRedirect(reply.StatusCode()) || location.empty()) {
                response_->statusCode = reply.StatusCode();
                response_->body = std::move(reply.Body());
                // The content type of the final reply, after redirects; callers name fetched files by it.
                const std::string contentType = reply.Header("content-type");
                if (!contentType.empty()) response_->headers["content-type"] = contentType;
                break;
            }
            if (redirects == CONSTANT_MaxRedirects)
                throw WebException("Maximum (" + std::to_string(CONSTANT_MaxRedirects) + ") redirects followed");
            const std::string scheme = Uri::SchemeOf(location);
            if (!scheme.empty()) RequireHttp(scheme);
            try {
                hop.uri = Uri(hop.uri.Resolve(location));
            } catch (const UriFormatException&) {
                throw WebException("Bad redirect location: " + location);
            }
            RequireHttp(hop.uri.Scheme());
            // As browsers do: 303, and POST on 301/302, turn into a GET without body;
            // 307 and 308 repeat the request as it was.
            const int status = reply.StatusCode();
            if ((status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST")) {
                hop.method = "GET";
                hop.bodyDropped = hop.bodyDropped || !hop.body.empty();
                hop.body.clear();
            }
            hop.first = false;
        }
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException();
    } catch (const boost::system::system_error& e) {
        throw WebException(e.what());
    }
    if (response_->statusCode >= 400)
        throw WebException(response_->statusCode, WebResponse::GetStatusDescription(response_->statusCode));
    return WebResponse(response_);
}

}
