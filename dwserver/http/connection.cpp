#include "dwserver/http/connection.h"

#include <exception>

#include <boost/asio/write.hpp>

#include "common/ErrorText.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/http/connection_manager.h"
#include "dwserver/http/request_handler.h"

namespace http {
namespace server {

connection::connection(boost::asio::ip::tcp::socket socket, connection_manager& manager, irequest_handler& handler,
                       std::chrono::steady_clock::duration request_deadline,
                       std::chrono::steady_clock::duration reply_deadline)
    : socket_(std::move(socket)),
      connection_manager_(manager),
      request_handler_(handler),
      remote_address_(remote_address_of(socket_)),
      request_deadline_(request_deadline),
      reply_deadline_(reply_deadline),
      timer_(socket_.get_executor())
{
}

boost::asio::ip::address connection::remote_address_of(const boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code ec;
    const boost::asio::ip::tcp::endpoint endpoint = socket.remote_endpoint(ec);
    return ec ? boost::asio::ip::address() : endpoint.address();
}

void connection::start()
{
    // Armed once: progress does not buy a client more time.
    arm_deadline(request_deadline_);
    do_read();
}

void connection::stop()
{
    timer_.cancel();
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void connection::arm_deadline(std::chrono::steady_clock::duration after)
{
    timer_.expires_after(after);
    auto self(shared_from_this());
    timer_.async_wait([this, self](boost::system::error_code ec) {
        if (ec != boost::asio::error::operation_aborted) connection_manager_.stop(self);
    });
}

void connection::do_read()
{
    auto self(shared_from_this());
    socket_.async_read_some(boost::asio::buffer(buffer_), [this, self](boost::system::error_code ec,
                                                                       std::size_t bytes_transferred) {
        if (ec) {
            if (ec != boost::asio::error::operation_aborted) connection_manager_.stop(self);
            return;
        }
        request_parser::result_type result;
        std::tie(result, std::ignore) =
            request_parser_.parse(request_, buffer_.data(), buffer_.data() + bytes_transferred);
        if (result == request_parser::good) {
            handle_request();
        } else if (result == request_parser::bad) {
            reply_ = reply::stock_reply(reply::bad_request);
            do_write();
        } else {
            do_read();
        }
    });
}

// No request may end the server: whatever a handler throws becomes a 500.
void connection::handle_request()
{
    // The client has sent everything; while the hub works on the answer (a device
    // command may wait for the power line) no client deadline runs.
    timer_.cancel();
    auto self(shared_from_this());
    try {
        request_handler_.handle_request_async(request_, [this, self](reply rep) {
            reply_ = std::move(rep);
            do_write();
        });
        return;
    } catch (...) {
        Log::Write(Log::Error, "ERROR: " + CurrentErrorText());
    }
    reply_ = reply::stock_reply(reply::internal_server_error);
    do_write();
}

void connection::do_write()
{
    arm_deadline(reply_deadline_);
    auto self(shared_from_this());
    boost::asio::async_write(socket_, reply_.to_buffers(), [this, self](boost::system::error_code ec, std::size_t) {
        if (!ec) {
            boost::system::error_code ignored;
            socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        }
        if (ec != boost::asio::error::operation_aborted) connection_manager_.stop(self);
    });
}

}  // namespace server
}  // namespace http
