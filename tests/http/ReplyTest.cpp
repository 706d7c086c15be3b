/*
 * Checks reply serialisation byte for byte, and the extension-to-MIME table. Encode joins the
 * buffers from to_buffers in order, so the tests see exactly the bytes a connection would send.
 * Stock replies carry an HTTP/1.0 status line, Content-Length and Content-Type headers and a small
 * HTML body. A hand-built reply is sent with only its own headers.
 */
#include <gtest/gtest.h>

#include <string>

#include <boost/asio/buffer.hpp>

#include "dwserver/http/mime_types.h"
#include "dwserver/http/reply.h"

using http::server::reply;

namespace {
std::string Encode(const reply& rep)
{
    std::string text;
    for (const auto& buffer : rep.to_buffers())
        text.append(static_cast<const char*>(buffer.data()), buffer.size());
    return text;
}
}

TEST(Reply, StockRepliesByteForByte)
{
    // Content-Length counts the body: the 404 page is 85 bytes, and the 200 stock reply has no
    // body and a length of 0.
    EXPECT_EQ("HTTP/1.0 404 Not Found\r\nContent-Length: 85\r\nContent-Type: text/html\r\n\r\n"
              "<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>",
              Encode(reply::stock_reply(reply::not_found)));
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n",
              Encode(reply::stock_reply(reply::ok)));
    EXPECT_EQ("<html><head><title>No Content</title></head><body><h1>204 Content</h1></body></html>",
              reply::stock_reply(reply::no_content).content);
}

TEST(Reply, UnknownCodesAreSentAs500)
{
    // 299 is no known status_type value, so the stock reply falls back to 500 in both the status
    // line and the body.
    const reply rep = reply::stock_reply(static_cast<reply::status_type>(299));
    const std::string text = Encode(rep);
    EXPECT_EQ(0u, text.find("HTTP/1.0 500 Internal Server Error\r\n"));
    EXPECT_NE(std::string::npos, text.find("<h1>500 Internal Server Error</h1>"));
}

TEST(Reply, HeadersInOrderThenBody)
{
    reply rep;
    rep.status = reply::created;
    rep.headers = {{"A", "1"}, {"B", "two words"}};
    rep.content = "body";
    // No Content-Length is added to a hand-built reply, and headers come out in the order given.
    EXPECT_EQ("HTTP/1.0 201 Created\r\nA: 1\r\nB: two words\r\n\r\nbody", Encode(rep));
}

TEST(MimeTypes, ExactExtensionOrDefault)
{
    EXPECT_EQ("application/javascript", http::server::mime_types::extension_to_type("js", "x"));
    EXPECT_EQ("text/plain", http::server::mime_types::extension_to_type("log", "x"));
    // Lookup is exact: upper-case "JS" and the unlisted "json" get the default.
    EXPECT_EQ("x", http::server::mime_types::extension_to_type("JS", "x"));
    EXPECT_EQ("", http::server::mime_types::extension_to_type("json", ""));
}
