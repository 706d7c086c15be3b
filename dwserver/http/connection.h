#pragma once
// One client connection: reads one request, writes one reply, closes. A client
// whose request has not fully arrived by its deadline is closed, however steadily
// it sends.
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

    // request_deadline runs from the start for the request's head and body,
    // reply_deadline from the start of the reply's write.
    connection(boost::asio::ip::tcp::socket socket, connection_manager& manager, irequest_handler& handler,
               std::chrono::steady_clock::duration request_deadline,
               std::chrono::steady_clock::duration reply_deadline);

    void start();
    void stop();

    // The client's address; unspecified when the socket could not tell it.
    const boost::asio::ip::address& remote_address() const { return remote_address_; }
    static boost::asio::ip::address remote_address_of(const boost::asio::ip::tcp::socket& socket);

private:
    void do_read();
    void do_write();
    void handle_request();
    // Closes the connection when the time is up, whatever it is doing then.
    void arm_deadline(std::chrono::steady_clock::duration after);

    boost::asio::ip::tcp::socket socket_;
    connection_manager& connection_manager_;  // owns this connection
    irequest_handler& request_handler_;       // the server
    const boost::asio::ip::address remote_address_;
    const std::chrono::steady_clock::duration request_deadline_;
    const std::chrono::steady_clock::duration reply_deadline_;
    boost::asio::steady_timer timer_;
    std::array<char, 8192> buffer_;
    request request_;
    request_parser request_parser_;
    reply reply_;
};

typedef std::shared_ptr<connection> connection_ptr;

}  // namespace server
}  // namespace http
