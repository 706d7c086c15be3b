#pragma once
// The asynchronous HTTP server: one I/O thread, one request per connection.
#include <chrono>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>

#include "dwserver/http/connection_manager.h"
#include "dwserver/http/request_handler.h"

namespace http {
namespace server {

struct server_options {
    // The whole request, head and body, must have arrived this long after the
    // connection was accepted; a client that dribbles bytes gains nothing by it.
    std::chrono::steady_clock::duration request_deadline = std::chrono::seconds(10);
    // The reply must be written within this long (a log file to a slow link).
    std::chrono::steady_clock::duration reply_deadline = std::chrono::seconds(30);
    // Connections beyond this many are answered 503 and closed at once.
    std::size_t max_connections = 64;
    // Slots no single client address may take, so one busy or hostile client
    // cannot lock out everybody else.
    std::size_t slots_kept_from_one_address = 8;
};

class server : public irequest_handler {
public:
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Listens on the address and the numeric port ("0": any free port) and takes
    // SIGINT, SIGTERM and SIGQUIT as a stop. Resolve, bind and listen errors are thrown.
    server(const std::string& address, const std::string& port, const std::string& doc_root,
           const server_options& options = server_options());
    ~server() override;

    // Runs the I/O service on the calling thread until the server stops.
    void run();

    // Stops the server from any thread, before or while it runs; unlike a signal it
    // touches no other server in the process.
    void stop();

    // The static file handler.
    void handle_request(const request& req, reply& rep) override;

    // The port actually bound.
    unsigned short bound_port() const;

    // The signal that stopped the server; 0 when it was stopped otherwise or runs.
    int stop_signal() const { return stop_signal_; }

protected:
    // Runs work on the server's thread.
    void post(std::function<void()> work);

    request_handler request_handler_;

private:
    void do_accept();
    void do_await_stop();
    void handle_stop();
    // Whether a new connection from this address gets a slot.
    bool admits(const boost::asio::ip::address& address) const;
    // Best effort: the client learns why it is turned away, the server never waits.
    void reject(boost::asio::ip::tcp::socket& socket);

    boost::asio::io_context io_context_;
    boost::asio::signal_set signals_;
    boost::asio::ip::tcp::acceptor acceptor_;
    connection_manager connection_manager_;
    const server_options options_;
    unsigned short bound_port_ = 0;
    std::atomic<int> stop_signal_{0};
};

}  // namespace server
}  // namespace http
