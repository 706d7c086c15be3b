#include "common/net/HttpConnection.h"

#include <array>
#include <cctype>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "common/Exception.h"
#include "common/net/HttpReplyParser.h"
#include "common/net/Uri.h"

namespace Net {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
// "[::1]" names the address "::1".
std::string Unbracketed(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

bool IsHttps(const Uri& uri)
{
    std::string scheme = uri.Scheme();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https";
}
}

HttpConnection::HttpConnection(Clock::time_point deadline, long timeoutMilliseconds)
    : deadline_(deadline), timeoutMilliseconds_(timeoutMilliseconds)
{
}

HttpConnection::~HttpConnection() = default;

tcp::socket& HttpConnection::Socket()
{
    return tls_ ? tls_->next_layer() : *plain_;
}

void HttpConnection::Await(const bool& done)
{
    io_.restart();
    if (deadline_ == Clock::time_point::max()) io_.run();
    else io_.run_until(deadline_);
    if (done) return;
    // Closing cancels what is under way; its handlers die with the io_context unrun.
    boost::system::error_code ignored;
    Socket().close(ignored);
    throw WebException("Operation timed out after " + std::to_string(timeoutMilliseconds_) + " milliseconds");
}

void HttpConnection::Open(const Uri& uri, const std::string& caFile)
{
    const bool https = IsHttps(uri);
    // Without a written port the scheme decides, whatever its letter case.
    const bool portWritten = uri.Authority().size() > uri.Host().size();
    const unsigned short port = static_cast<unsigned short>(portWritten ? uri.Port() : (https ? 443 : 80));
    plain_ = std::make_unique<tcp::socket>(io_);
    Connect(uri.Host(), port);
    if (https) Handshake(uri.Host(), caFile);
}

void HttpConnection::Connect(const std::string& host, unsigned short port)
{
    const std::string name = Unbracketed(host);
    std::vector<tcp::endpoint> endpoints;
    boost::system::error_code error;
    const asio::ip::address literal = asio::ip::make_address(name, error);
    if (!error) {
        endpoints.emplace_back(literal, port);
    } else {
        // Every address of the name, IPv4 and IPv6 alike, in the resolver's order.
        tcp::resolver resolver(io_);
        bool resolved = false;
        resolver.async_resolve(name, std::to_string(port), tcp::resolver::numeric_service,
                               [&](const boost::system::error_code& e, tcp::resolver::results_type results) {
                                   resolved = true;
                                   error = e;
                                   for (const auto& entry : results) endpoints.push_back(entry.endpoint());
                               });
        Await(resolved);
        if (error || endpoints.empty()) throw WebException("Could not resolve host: " + name);
    }

    bool connected = false;
    asio::async_connect(*plain_, endpoints, [&](const boost::system::error_code& e, const tcp::endpoint&) {
        connected = true;
        error = e;
    });
    Await(connected);
    if (error)
        throw WebException("Failed to connect to " + name + " port " + std::to_string(port) + ": " + error.message());
    plain_->set_option(tcp::no_delay(true), error);
}

void HttpConnection::Handshake(const std::string& host, const std::string& caFile)
{
    tlsContext_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    boost::system::error_code error;
    // Peer verification is never switched off: a private server comes with its own CA file.
    tlsContext_->set_verify_mode(asio::ssl::verify_peer, error);
    if (caFile.empty()) tlsContext_->set_default_verify_paths(error);
    else tlsContext_->load_verify_file(caFile, error);
    if (error) throw WebException("error setting certificate verify locations: " + (caFile.empty() ? std::string("system store") : caFile));

    tls_ = std::make_unique<TlsStream>(std::move(*plain_), *tlsContext_);
    plain_.reset();
    SSL* ssl = tls_->native_handle();
    const std::string name = Unbracketed(host);
    asio::ip::make_address(name, error);
    const bool ipLiteral = !error;
    if (ipLiteral) {
        // An address is checked against the certificate's IP entries; it goes out as no SNI.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) != 1)
            throw WebException("SSL: cannot check the address " + name);
    } else {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl, name.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, name.c_str()) != 1)
            throw WebException("SSL: cannot check the host name " + name);
    }

    bool shaken = false;
    tls_->async_handshake(asio::ssl::stream_base::client, [&](const boost::system::error_code& e) {
        shaken = true;
        error = e;
    });
    Await(shaken);
    if (!error) return;
    const long verify = SSL_get_verify_result(ssl);
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
        throw WebException("SSL: the certificate does not match the target host name '" + name + "'");
    if (verify != X509_V_OK)
        throw WebException(std::string("SSL certificate problem: ") + X509_verify_cert_error_string(verify));
    throw WebException("SSL connect error: " + error.message());
}

void HttpConnection::Write(const std::string& bytes)
{
    bool written = false;
    boost::system::error_code error;
    auto onWritten = [&](const boost::system::error_code& e, size_t) {
        written = true;
        error = e;
    };
    if (tls_) asio::async_write(*tls_, asio::buffer(bytes), onWritten);
    else asio::async_write(*plain_, asio::buffer(bytes), onWritten);
    Await(written);
    if (error) throw WebException("Send failure: " + error.message());
}

void HttpConnection::ReadReply(HttpReplyParser& parser)
{
    std::array<char, 16 * 1024> buffer;
    while (!parser.Complete()) {
        bool read = false;
        size_t length = 0;
        boost::system::error_code error;
        auto onRead = [&](const boost::system::error_code& e, size_t n) {
            read = true;
            error = e;
            length = n;
        };
        if (tls_) tls_->async_read_some(asio::buffer(buffer), onRead);
        else plain_->async_read_some(asio::buffer(buffer), onRead);
        Await(read);
        parser.Feed(buffer.data(), length);
        if (!error) continue;
        // A server that hangs up without TLS's closing message ends the reply all the same;
        // the parser still knows whether anything was missing.
        if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
            parser.EndOfStream();
            return;
        }
        throw WebException("Recv failure: " + error.message());
    }
}

}
