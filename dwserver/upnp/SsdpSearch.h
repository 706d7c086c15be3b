#pragma once
// One SSDP search for an Internet gateway: a single M-SEARCH datagram, then the first
// answer from an acceptable sender within the wait.
#include <chrono>
#include <functional>
#include <string>

namespace Net {

class SsdpSearch {
public:
    static const char* const CONSTANT_Request;
    static constexpr int CONSTANT_LocalPort = 6003;
    static constexpr std::size_t CONSTANT_ReceiveBuffer = 1024;
    static constexpr std::chrono::milliseconds CONSTANT_Wait{5000};

    // Null hears everyone; otherwise decides from the sender's dotted-decimal address whether its answer is heard.
    using SenderFilter = std::function<bool(const std::string& address)>;

    SsdpSearch(std::string targetHost, int targetPort, std::chrono::milliseconds wait = CONSTANT_Wait,
               int localPort = CONSTANT_LocalPort);

    // The first accepted answer (at most the receive buffer, up to its first zero byte),
    // empty when none came in time. A target that is no IPv4 address, or a socket that
    // cannot be made or sent from, raises NetworkException. A taken local port is
    // logged and an ephemeral one used: answers go to the sender's port anyway.
    std::string Search(const SenderFilter& accept) const;

private:
    std::string targetHost_;
    int targetPort_;
    std::chrono::milliseconds wait_;
    int localPort_;
};

}
