#include "common/net/HttpWebRequest.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

#include "common/Exception.h"

namespace Net {

namespace {
std::mutex initializeMutex;                 // serialises Initialize() and Shutdown()
std::atomic<bool> initialized{false};       // written under initializeMutex

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t CollectBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

void Check(CURLcode code)
{
    if (code != CURLE_OK) throw WebException(curl_easy_strerror(code));
}
}

void HttpWebRequest::Initialize()
{
    std::lock_guard<std::mutex> lock(initializeMutex);
    if (initialized) return;
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) throw OutOfMemoryException();
    initialized = true;
}

void HttpWebRequest::Shutdown()
{
    std::lock_guard<std::mutex> lock(initializeMutex);
    if (!initialized) return;
    curl_global_cleanup();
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
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) throw OutOfMemoryException();
    CURL* curl = handle.get();

    char error[CURL_ERROR_SIZE] = {};
    const std::string userAgent = UserAgent();
    Check(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error));
    Check(curl_easy_setopt(curl, CURLOPT_URL, uri_.AbsoluteUri().c_str()));
    Check(curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str()));
    Check(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_.c_str()));
    // No signals: time-outs must work on any thread.
    Check(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    Check(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    Check(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
    Check(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    Check(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, CONSTANT_MaxRedirects));
    if (timeout_ > 0) {
        Check(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_));
        Check(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_));
    }
    // Peer and host name checks stay on (libcurl's defaults); a private server is
    // trusted through its own CA file, never by switching them off.
    if (!caFile_.empty()) Check(curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str()));

    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;
    for (const auto& header : headers_) {
        if (header.second.empty()) continue;
        const std::string line = header.first + ": " + header.second;
        curl_slist* appended = curl_slist_append(headerList.get(), line.c_str());
        if (!appended) throw OutOfMemoryException();
        headerList.release();
        headerList.reset(appended);
    }
    Check(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get()));

    if (!body_.empty()) {
        Check(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size())));
        Check(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body_.data()));
    }

    Check(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody));
    Check(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response_->body));

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) throw WebException(error[0] ? error : curl_easy_strerror(result));

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response_->statusCode = static_cast<int>(status);
    // The content type of the final reply, after redirects; callers name fetched files by it.
    char* contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response_->headers["content-type"] = contentType;
    if (status >= 400) throw WebException(response_->statusCode, WebResponse::GetStatusDescription(response_->statusCode));
    return WebResponse(response_);
}

}
