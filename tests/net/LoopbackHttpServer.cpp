/*
 * Runs a test HTTP or HTTPS server on its own thread: an io_context drives an acceptor, and each
 * accepted connection becomes a Session. The Session reads one request, passes it to Answer, and
 * writes the reply routed to its target before closing. Answer, Route, Requests and CountRequests
 * share one mutex because the server thread records requests while the test thread reads them.
 * Accepting ends after maxRequests connections, the lifetime timer stops the io_context, and the
 * destructor stops and joins the thread.
 */
#include "tests/net/LoopbackHttpServer.h"

#include <cstdlib>
#include <pthread.h>
#include <sstream>
#include <type_traits>

#include <boost/algorithm/string.hpp>

namespace asio = boost::asio;
using asio::ip::tcp;

CannedReply CannedReply::Ok(std::string body)
{
    CannedReply reply;
    reply.body = std::move(body);
    return reply;
}

CannedReply CannedReply::Status(int status, std::string reason)
{
    CannedReply reply;
    reply.status = status;
    reply.reason = std::move(reason);
    return reply;
}

CannedReply CannedReply::Redirect(int status, std::string location)
{
    CannedReply reply = Status(status, "Redirect");
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

namespace {
using PlainStream = tcp::socket;
using TlsStream = asio::ssl::stream<tcp::socket>;

// One connection: read one request, answer it as routed, hang up.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(Stream stream, LoopbackHttpServer& server)
        : stream_(std::move(stream)), server_(server), timer_(stream_.get_executor()) {}

    void Start()
    {
        // Each pending handler holds a shared pointer to the session; when a step fails and
        // schedules nothing more, the last pointer goes and the session is freed together with its
        // socket.
        auto self = this->shared_from_this();
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            stream_.async_handshake(asio::ssl::stream_base::server, [self](boost::system::error_code error) {
                // A failed handshake drops the connection unread, so Answer never records it.
                if (!error) self->ReadHead();
            });
        } else {
            ReadHead();
        }
    }

private:
    void ReadHead()
    {
        auto self = this->shared_from_this();
        // The read may run past the blank line; headLength ends just after "\r\n\r\n", and any
        // extra bytes already buffered are the start of the body.
        asio::async_read_until(stream_, buffer_, "\r\n\r\n", [self](boost::system::error_code error, size_t headLength) {
            if (!error) self->ParseHead(headLength);
        });
    }

    void ParseHead(size_t headLength)
    {
        std::string head(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + headLength);
        buffer_.consume(headLength);
        std::istringstream lines(head);
        std::string line;
        // getline splits on "\n" only, so each line keeps its "\r"; trim_copy strips it from
        // header names and values.
        std::getline(lines, line);
        std::istringstream requestLine(line);
        requestLine >> request_.method >> request_.target;
        while (std::getline(lines, line)) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            request_.headers[boost::algorithm::trim_copy(line.substr(0, colon))] =
                boost::algorithm::trim_copy(line.substr(colon + 1));
        }
        const auto length = request_.headers.find("content-length");
        // A missing or non-numeric Content-Length gives 0, meaning an empty body.
        const size_t bodyLength = length == request_.headers.end() ? 0 : std::strtoul(length->second.c_str(), nullptr, 10);
        const size_t buffered = buffer_.size();
        if (buffered >= bodyLength) {
            TakeBody(bodyLength);
            return;
        }
        auto self = this->shared_from_this();
        // Only the missing part is read: Content-Length 10 with 4 bytes already buffered waits for
        // exactly 6 more.
        asio::async_read(stream_, buffer_, asio::transfer_exactly(bodyLength - buffered),
                         [self, bodyLength](boost::system::error_code error, size_t) {
                             if (!error) self->TakeBody(bodyLength);
                         });
    }

    void TakeBody(size_t bodyLength)
    {
        request_.body.assign(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + bodyLength);
        reply_ = server_.Answer(request_);
        if (reply_.delay.count() == 0) {
            Write();
            return;
        }
        auto self = this->shared_from_this();
        timer_.expires_after(reply_.delay);
        timer_.async_wait([self](boost::system::error_code error) {
            if (!error) self->Write();
        });
    }

    void Write()
    {
        std::ostringstream text;
        if (!reply_.raw.empty()) {
            text << reply_.raw;
        } else {
            text << "HTTP/1.1 " << reply_.status << ' ' << reply_.reason << "\r\n"
                 << "Content-Length: " << reply_.body.size() << "\r\n"
                 << "Connection: close\r\n";
            for (const auto& header : reply_.headers) text << header.first << ": " << header.second << "\r\n";
            // Content-Length states the whole body but only sentBytes of it go out: body "abcdef"
            // with sentBytes 2 sends "ab" and hangs up, while the default npos sends everything.
            text << "\r\n" << reply_.body.substr(0, reply_.sentBytes);
        }
        // Kept in a member because async_write reads this buffer until it completes.
        output_ = text.str();
        auto self = this->shared_from_this();
        // Whether the write succeeded or not, the connection is shut and closed, so it carries one
        // request at most.
        asio::async_write(stream_, asio::buffer(output_), [self](boost::system::error_code, size_t) {
            boost::system::error_code ignored;
            self->stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
            self->stream_.lowest_layer().close(ignored);
        });
    }

    Stream stream_;
    LoopbackHttpServer& server_;
    asio::steady_timer timer_;
    asio::streambuf buffer_;
    ReceivedRequest request_;
    CannedReply reply_;
    std::string output_;
};
}

LoopbackHttpServer::LoopbackHttpServer(Limits limits, asio::ssl::context* tls, const std::string& address)
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address(address), 0)),
      deadline_(io_),
      tls_(tls),
      limits_(limits)
{
    // Port 0 asked the system for a free port; the real one is read back here.
    port_ = acceptor_.local_endpoint().port();
    // IPv6 addresses need brackets in a URL: "::1" becomes "[::1]".
    host_ = address.find(':') == std::string::npos ? address : "[" + address + "]";
    deadline_.expires_after(limits_.lifetime);
    deadline_.async_wait([this](boost::system::error_code error) {
        if (!error) io_.stop();
    });
    Accept();
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "loopback-http");
        io_.run();
    });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // stop makes run return with handlers still pending; after join, none can run while the
    // members are destroyed.
    io_.stop();
    thread_.join();
}

void LoopbackHttpServer::Accept()
{
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (error) return;
        if (tls_) std::make_shared<Session<TlsStream>>(TlsStream(std::move(socket), *tls_), *this)->Start();
        else std::make_shared<Session<PlainStream>>(std::move(socket), *this)->Start();
        // accepted_ counts connections; once it reaches maxRequests the acceptor closes and later
        // connections are refused.
        if (++accepted_ < limits_.maxRequests) Accept();
        else acceptor_.close();
    });
}

void LoopbackHttpServer::Route(const std::string& target, CannedReply reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[target] = std::move(reply);
}

std::string LoopbackHttpServer::BaseUrl() const
{
    return std::string(tls_ ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_);
}

std::vector<ReceivedRequest> LoopbackHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int LoopbackHttpServer::CountRequests(const std::string& target) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const auto& request : requests_)
        if (request.target == target) ++count;
    return count;
}

CannedReply LoopbackHttpServer::Answer(const ReceivedRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Every request is recorded, routed or not, before its reply is picked.
    requests_.push_back(request);
    const auto found = routes_.find(request.target);
    if (found != routes_.end()) return found->second;
    CannedReply missing = CannedReply::Status(404, "Not Found");
    missing.body = "missing";
    return missing;
}

void UnsetProxyVariables()
{
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        unsetenv(name);
}
