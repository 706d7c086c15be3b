#pragma once
// The reply to an HttpWebRequest: status, body and its length.
#include <memory>
#include <string>

#include "common/net/WebResponseData.h"

namespace Net {

class WebResponse {
public:
    explicit WebResponse(std::shared_ptr<const WebResponseData> data);

    // The body bytes, or null when the body is empty; ContentLength() of them.
    const char* GetResponse() const;
    long long ContentLength() const;
    const std::string& ContentType() const;
    const std::string& GetResponseString() const;
    int StatusCode() const;

    // The reason phrase of the codes the hub knows; empty for any other code.
    static const std::string& GetStatusDescription(int code);

private:
    std::shared_ptr<const WebResponseData> data_;
};

}
