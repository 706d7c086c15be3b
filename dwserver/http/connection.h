#pragma once
// One client connection: reads one request, writes one reply, closes. A client
// that stays silent longer than the time-out is closed.
#include <array>
#include <chrono>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "dwserver/http/reply.h"
#include "dwserver/http/request.h"
#include "dwserver/http/request_parser.h"

namespace http {
namespace server {

class connection_manager;
class irequest_handler;

class connection : public std::enable_shared_from_this<connection> {
public:
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    connection(boost::asio::ip::tcp::socket socket, connection_manager& manager, irequest_handler& handler,
               std::chrono::steady_clock::duration timeout);

    void start();
    void stop();

private:
    void do_read();
    void do_write();
    void handle_request();
    // (Re)starts the idle time-out; called whenever the client made progress.
    void arm_timer();

    boost::asio::ip::tcp::socket socket_;
    connection_manager& connection_manager_;  // owns this connection
    irequest_handler& request_handler_;       // the server
    const std::chrono::steady_clock::duration timeout_;
    boost::asio::steady_timer timer_;
    std::array<char, 8192> buffer_;
    request request_;
    request_parser request_parser_;
    reply reply_;
};

typedef std::shared_ptr<connection> connection_ptr;

}  // namespace server
}  // namespace http
