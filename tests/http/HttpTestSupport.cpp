/*
 * Test helpers for the HTTP layer: a FakeHost that finds services by key, a blocking loopback
 * client, and a log capture. Talk opens a socket bound to the caller's chosen source address,
 * sends the request and reads until any error; Exchange discards that error and ClosedWithoutReply
 * inspects it. StatusLine and Body cut the collected reply at its first CR LF and at its first
 * blank line. LogCapture points the log's console stream at its own buffer and back to std::clog.
 */
#include "tests/http/HttpTestSupport.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <iostream>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/iless.h"

std::shared_ptr<IService> FakeHost::GetService(const std::string& key)
{
    // Keys are compared without regard to case and the first match wins; an unknown key throws
    // KeyNotFoundException.
    for (auto& service : services_)
        if (iequals(service->Key(), key)) return service;
    throw KeyNotFoundException(key);
}

namespace TestClient {
namespace {
// Everything received until the connection ends; ec tells how it ended.
std::string Talk(unsigned short port, const std::string& request, boost::system::error_code& ec,
                 const std::string& from = "127.0.0.1")
{
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.open(tcp::v4());
    // Port 0 lets the system pick the local port; only the address matters, so a test can connect
    // from another loopback address.
    socket.bind(tcp::endpoint(boost::asio::ip::make_address(from), 0));
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    timeval timeout{10, 0};
    // Without the 10-second receive timeout, a server that neither answers nor closes would block
    // read_some forever.
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // An empty request sends nothing, so the server sees a connection that stays silent.
    if (!request.empty()) boost::asio::write(socket, boost::asio::buffer(request), ec);
    std::string reply;
    char buffer[4096];
    for (;;) {
        const std::size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
        // End of stream, reset and timeout all stop the loop, and ec keeps whichever one did.
        if (ec) break;
        reply.append(buffer, n);
    }
    return reply;
}
}

std::string Exchange(unsigned short port, const std::string& request, const std::string& from)
{
    boost::system::error_code ec;
    return Talk(port, request, ec, from);
}

bool ClosedWithoutReply(unsigned short port, const std::string& request)
{
    boost::system::error_code ec;
    const std::string reply = Talk(port, request, ec);
    // A timeout leaves a different error in ec, so a server that stays silent without closing is
    // not counted.
    return reply.empty() && (ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset);
}

// Without a CR LF, find gives npos and the whole reply is returned.
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

std::string Body(const std::string& reply)
{
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}
}

LogCapture::LogCapture() { Log::SetConsoleStream(&lines_); }

LogCapture::~LogCapture() { Log::SetConsoleStream(&std::clog); }

std::string LogCapture::Text()
{
    // Swapped out first, so no writer is inside the stream while it is read.
    Log::SetConsoleStream(&std::clog);
    const std::string text = lines_.str();
    Log::SetConsoleStream(&lines_);
    return text;
}
