#pragma once
// One connection to an http or https server for a single request: every address the
// host resolves to is tried in turn, https verifies the peer's chain and its name, and
// every step stops at the one deadline of the whole transfer.
#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

namespace Net {

class HttpReplyParser;
class Uri;

class HttpConnection {
public:
    using Clock = std::chrono::steady_clock;

    // timeoutMilliseconds only names the limit in the time-out message; a deadline of
    // Clock::time_point::max() means none.
    HttpConnection(Clock::time_point deadline, long timeoutMilliseconds);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Resolves, connects and, for https, shakes hands, trusting the PEM file caFile or,
    // when it is empty, the system's trust store. Raises WebException.
    void Open(const Uri& uri, const std::string& caFile);
    void Write(const std::string& bytes);
    // Feeds the parser until its reply is complete or the server hangs up.
    void ReadReply(HttpReplyParser& parser);

private:
    using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

    void Connect(const std::string& host, unsigned short port);
    void Handshake(const std::string& host, const std::string& caFile);
    // Runs the started operation until it sets done; past the deadline, closes the
    // connection and raises the time-out.
    void Await(const bool& done);
    boost::asio::ip::tcp::socket& Socket();

    boost::asio::io_context io_;  // first member: outlives every socket on it
    Clock::time_point deadline_;
    long timeoutMilliseconds_;
    std::unique_ptr<boost::asio::ip::tcp::socket> plain_;  // http, or the socket before TLS
    std::unique_ptr<boost::asio::ssl::context> tlsContext_;
    std::unique_ptr<TlsStream> tls_;  // https, owns the socket once made
};

}
