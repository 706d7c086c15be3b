#pragma once
// The modem link's test and diagnostic hooks, kept apart from the network's
// production interface: raw frames sent outside any command, the history of the
// bytes received, and the playback driver's canned answers.
#include <string>

namespace Zevra {

class IZevraDiagnostics {
public:
    virtual ~IZevraDiagnostics() = default;

    // The bytes received from the modem so far, as hexadecimal text.
    virtual std::string Response() const = 0;
    virtual void ClearResponse() = 0;
    // Hexadecimal byte text; a leading 02 is dropped, as the bridge adds its own.
    virtual void SendTestMessage(const std::string& bytes) = 0;
    virtual void SetTestResponse(const std::string& name) = 0;
    virtual bool IsUsingTestDriver() const = 0;
};

}
