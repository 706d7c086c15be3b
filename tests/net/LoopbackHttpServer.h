#pragma once
// An HTTP or HTTPS server for tests: 127.0.0.1 on a free port, canned replies by request
// target, bounded in requests and lifetime, and stopping by itself.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "common/iless.h"

struct CannedReply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Announces the whole body but sends only this many bytes of it, then hangs up.
    size_t sentBytes = std::string::npos;
    // Waits this long before answering.
    std::chrono::milliseconds delay{0};
    // When set, these bytes go out instead of a reply made from the fields above, then
    // the server hangs up: for framings the server would not choose itself.
    std::string raw;

    static CannedReply Ok(std::string body);
    static CannedReply Status(int status, std::string reason);
    static CannedReply Redirect(int status, std::string location);
};

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string, iless> headers;
    std::string body;
};

// However a test ends, its server answers no more than this and stops by itself.
struct LoopbackLimits {
    int maxRequests = 40;
    std::chrono::seconds lifetime{40};
};

class LoopbackHttpServer {
public:
    using Limits = LoopbackLimits;

    // With a TLS context the server speaks HTTPS; the context is borrowed and must
    // outlive the server. The address is a loopback one: "127.0.0.1" or "::1" (raises
    // boost::system::system_error where IPv6 is off).
    explicit LoopbackHttpServer(Limits limits = Limits(), boost::asio::ssl::context* tls = nullptr,
                                const std::string& address = "127.0.0.1");
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Replaces the reply for that target (path and query); unknown targets get 404.
    void Route(const std::string& target, CannedReply reply);
    unsigned short Port() const { return port_; }
    // "http://127.0.0.1:<port>", "http://[::1]:<port>" or "https://...".
    std::string BaseUrl() const;
    std::vector<ReceivedRequest> Requests() const;
    int CountRequests(const std::string& target) const;

    // What a session needs from its server; called on the server thread.
    CannedReply Answer(const ReceivedRequest& request);

private:
    void Accept();

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer deadline_;
    boost::asio::ssl::context* tls_;  // borrowed; null for plain HTTP
    Limits limits_;
    unsigned short port_ = 0;
    std::string host_;  // as it goes into a URL
    int accepted_ = 0;  // server thread only

    mutable std::mutex mutex_;
    std::map<std::string, CannedReply> routes_;  // guarded by mutex_
    std::vector<ReceivedRequest> requests_;      // guarded by mutex_

    std::thread thread_;  // "loopback-http": runs io_
};

// Tools the tests start may honour proxy variables; loopback tests (and the programs
// they start) must go straight to their server.
void UnsetProxyVariables();
