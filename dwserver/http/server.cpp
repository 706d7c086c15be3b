/*
 * Runs an HTTP listener on one Boost.Asio context driven by whichever thread calls run(). The
 * constructor arms the stop signals, binds and listens, then queues the first accept. Each accept
 * handler admits or rejects the new socket and queues the next accept. A signal or stop() leads to
 * handle_stop on the I/O thread, which closes the acceptor, drops the signal wait and stops every
 * connection, so run() returns once no work is left.
 */
#include "dwserver/http/server.h"

#include <csignal>
#include <stdexcept>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "common/Log.h"

namespace http {
namespace server {

// signals_ and acceptor_ are built on io_context_, so io_context_ must stay declared before them;
// the hint 1 matches the single thread that calls run().
server::server(const std::string& address, const std::string& port, const std::string& doc_root,
               const server_options& options)
    : request_handler_(doc_root), io_context_(1), signals_(io_context_), acceptor_(io_context_), options_(options)
{
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
#if defined(SIGQUIT)
    signals_.add(SIGQUIT);
#endif
    do_await_stop();

    // The resolver would wrap a port above 65535 silently onto another one.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) > 65535)
        throw std::invalid_argument("Invalid port '" + port + "'.");

    // numeric_service keeps the already checked port from being looked up as a service name.
    boost::asio::ip::tcp::resolver resolver(io_context_);
    boost::asio::ip::tcp::endpoint endpoint =
        *resolver.resolve(address, port, boost::asio::ip::resolver_base::numeric_service).begin();
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(128);
    // Read back after bind, so a port of "0" reports the port the system chose.
    bound_port_ = acceptor_.local_endpoint().port();

    do_accept();
}

server::~server() = default;

void server::run() { io_context_.run(); }

void server::stop()
{
    // Posted rather than called, so the acceptor and the connections are touched only on the I/O
    // thread; posted before run(), it waits until run() starts.
    boost::asio::post(io_context_, [this] { handle_stop(); });
}

void server::post(std::function<void()> work) { boost::asio::post(io_context_, std::move(work)); }

void server::handle_request(const request& req, reply& rep) { request_handler_.handle_request(req, rep); }

unsigned short server::bound_port() const { return bound_port_; }

void server::do_accept()
{
    acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
        // The acceptor is closed: the server is stopping.
        if (!acceptor_.is_open()) return;
        // An accept error drops only that attempt; the loop still re-arms below.
        if (!ec) {
            if (admits(connection::remote_address_of(socket)))
                connection_manager_.start(std::make_shared<connection>(std::move(socket), connection_manager_, *this,
                                                                       options_.request_deadline,
                                                                       options_.reply_deadline));
            else
                reject(socket);
        }
        do_accept();
    });
}

bool server::admits(const boost::asio::ip::address& address) const
{
    if (connection_manager_.size() >= options_.max_connections) return false;
    // With the defaults 64 and 8, a new connection is refused once 64 exist, and one address holds
    // at most 56; with max_connections of 8 or less each address gets a single slot.
    const std::size_t per_address = options_.max_connections > options_.slots_kept_from_one_address
                                        ? options_.max_connections - options_.slots_kept_from_one_address
                                        : 1;
    return connection_manager_.count_from(address) < per_address;
}

void server::reject(boost::asio::ip::tcp::socket& socket)
{
    Log::Write(Log::Warning, "WARNING: Too many connections, one refused");
    static const reply busy = reply::stock_reply(reply::service_unavailable);
    boost::system::error_code ignored;
    // Non-blocking, so a client that does not read leaves the write short instead of stalling the
    // I/O thread.
    socket.non_blocking(true, ignored);
    boost::asio::write(socket, busy.to_buffers(), ignored);
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void server::do_await_stop()
{
    signals_.async_wait([this](boost::system::error_code ec, int number) {
        // Aborted is the cancel from handle_stop, not a signal.
        if (ec == boost::asio::error::operation_aborted) return;
        // Stored before stopping, so stop_signal() names it once run() returns.
        stop_signal_ = number;
        handle_stop();
    });
}

void server::handle_stop()
{
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    signals_.cancel(ignored);
    // The signals go back to their defaults: a second one during the stop ends the
    // process at once.
    signals_.clear(ignored);
    connection_manager_.stop_all();
}

}  // namespace server
}  // namespace http
