#pragma once
// One outgoing HTTP(S) request. Only http and https are spoken, also on redirects;
// https always verifies the peer and its host name. Proxy variables are not honoured:
// the hub talks to its servers directly.
#include <memory>
#include <string>

#include "common/net/Uri.h"
#include "common/net/WebResponse.h"
#include "common/net/WebResponseData.h"

namespace Net {

class HttpWebRequest {
public:
    static constexpr long CONSTANT_DefaultTimeout = 30000;  // milliseconds
    static constexpr long CONSTANT_MaxRedirects = 10;

    // Process-wide set-up and tear-down around all requests; the service host and the
    // updater call them once.
    static void Initialize();
    static void Shutdown();

    // Raises InvalidOperationException before Initialize(), UriFormatException for a bad URI.
    explicit HttpWebRequest(const std::string& uri);

    const Uri& RequestUri() const { return uri_; }

    void Method(const std::string& method) { method_ = method; }
    const std::string& Method() const { return method_; }

    // Replaces any earlier value; an empty value keeps the header from being sent. A line
    // break in the name or value raises ArgumentException.
    void AddHeader(const std::string& name, const std::string& value);
    std::string GetHeader(const std::string& name) const;
    void Accept(const std::string& value) { AddHeader("accept", value); }
    void ContentType(const std::string& value) { AddHeader("content-type", value); }
    void ContentLength(long long length);
    long long ContentLength() const;
    void UserAgent(const std::string& value) { AddHeader("user-agent", value); }
    std::string UserAgent() const { return GetHeader("user-agent"); }
    void KeepAlive(bool keepAlive) { AddHeader("connection", keepAlive ? "keep-alive" : "close"); }
    // Kept for callers; requests always go out as HTTP/1.1.
    void ProtocolVersion(const std::string& version) { protocolVersion_ = version; }
    const std::string& ProtocolVersion() const { return protocolVersion_; }

    // Stores the body and sets "content-length" to its size.
    void SetRequestContent(const std::string& body);

    // Connect and whole-transfer limit in milliseconds; 0 or less means none.
    void Timeout(long milliseconds) { timeout_ = milliseconds; }
    long Timeout() const { return timeout_; }

    // A PEM file of certificates to trust instead of the system's, for private servers.
    void CaFile(const std::string& path) { caFile_ = path; }
    const std::string& CaFile() const { return caFile_; }

    // Performs the request. Raises WebException for a transfer failure or a status of
    // 400 and above, OutOfMemoryException when memory runs out.
    WebResponse GetResponse();

private:
    Uri uri_;
    std::string method_ = "GET";
    std::string protocolVersion_ = "1.1";
    HeaderMap headers_;
    std::string body_;
    long timeout_ = CONSTANT_DefaultTimeout;
    std::string caFile_;
    std::shared_ptr<WebResponseData> response_;  // of the last GetResponse()
};

}
