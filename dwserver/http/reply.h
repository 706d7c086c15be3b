#pragma once
// One reply: status, headers, body. Every reply is sent with an HTTP/1.0 status line.
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "dwserver/http/header.h"

namespace http {
namespace server {

struct reply {
    enum status_type {
        ok = 200,
        created = 201,
        accepted = 202,
        no_content = 204,
        multiple_choices = 300,
        moved_permanently = 301,
        moved_temporarily = 302,
        not_modified = 304,
        bad_request = 400,
        unauthorized = 401,
        forbidden = 403,
        not_found = 404,
        internal_server_error = 500,
        not_implemented = 501,
        bad_gateway = 502,
        service_unavailable = 503
    } status = ok;

    std::vector<header> headers;
    std::string content;

    // The whole reply as buffers over this object's strings; the reply must outlive
    // the write.
    std::vector<boost::asio::const_buffer> to_buffers() const;

    // The status with its one-line HTML page, Content-Length and Content-Type.
    static reply stock_reply(status_type status);
};

}  // namespace server
}  // namespace http
