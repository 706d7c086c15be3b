#include "dwserver/http/reply.h"

#include <cstring>

namespace http {
namespace server {

namespace {
struct status_text {
    reply::status_type status;
    const char* line;    // status line with its CR LF
    const char* reason;  // for the stock page
};

const status_text status_texts[] = {
    {reply::ok, "HTTP/1.0 200 OK\r\n", "OK"},
    {reply::created, "HTTP/1.0 201 Created\r\n", "Created"},
    {reply::accepted, "HTTP/1.0 202 Accepted\r\n", "Accepted"},
    {reply::no_content, "HTTP/1.0 204 No Content\r\n", "No Content"},
    {reply::multiple_choices, "HTTP/1.0 300 Multiple Choices\r\n", "Multiple Choices"},
    {reply::moved_permanently, "HTTP/1.0 301 Moved Permanently\r\n", "Moved Permanently"},
    {reply::moved_temporarily, "HTTP/1.0 302 Moved Temporarily\r\n", "Moved Temporarily"},
    {reply::not_modified, "HTTP/1.0 304 Not Modified\r\n", "Not Modified"},
    {reply::bad_request, "HTTP/1.0 400 Bad Request\r\n", "Bad Request"},
    {reply::unauthorized, "HTTP/1.0 401 Unauthorized\r\n", "Unauthorized"},
    {reply::forbidden, "HTTP/1.0 403 Forbidden\r\n", "Forbidden"},
    {reply::not_found, "HTTP/1.0 404 Not Found\r\n", "Not Found"},
    {reply::internal_server_error, "HTTP/1.0 500 Internal Server Error\r\n", "Internal Server Error"},
    {reply::not_implemented, "HTTP/1.0 501 Not Implemented\r\n", "Not Implemented"},
    {reply::bad_gateway, "HTTP/1.0 502 Bad Gateway\r\n", "Bad Gateway"},
    {reply::service_unavailable, "HTTP/1.0 503 Service Unavailable\r\n", "Service Unavailable"},
};

// Codes outside the table are sent as 500.
const status_text& text_of(reply::status_type status)
{
    for (const status_text& text : status_texts)
        if (text.status == status) return text;
    return text_of(reply::internal_server_error);
}

std::string stock_page(reply::status_type status)
{
    if (status == reply::ok) return std::string();
    const status_text& text = text_of(status);
    // Long-standing wording of the 204 page; kept as clients have always seen it.
    const std::string heading =
        text.status == reply::no_content ? "204 Content" : std::to_string(text.status) + " " + text.reason;
    return std::string("<html><head><title>") + text.reason + "</title></head><body><h1>" + heading +
           "</h1></body></html>";
}

const char name_value_separator[] = {':', ' '};
const char crlf[] = {'\r', '\n'};
}

std::vector<boost::asio::const_buffer> reply::to_buffers() const
{
    std::vector<boost::asio::const_buffer> buffers;
    const char* line = text_of(status).line;
    buffers.push_back(boost::asio::buffer(line, std::strlen(line)));
    for (const header& h : headers) {
        buffers.push_back(boost::asio::buffer(h.name));
        buffers.push_back(boost::asio::buffer(name_value_separator));
        buffers.push_back(boost::asio::buffer(h.value));
        buffers.push_back(boost::asio::buffer(crlf));
    }
    buffers.push_back(boost::asio::buffer(crlf));
    buffers.push_back(boost::asio::buffer(content));
    return buffers;
}

reply reply::stock_reply(status_type status)
{
    reply rep;
    rep.status = status;
    rep.content = stock_page(status);
    rep.headers.push_back({"Content-Length", std::to_string(rep.content.size())});
    rep.headers.push_back({"Content-Type", "text/html"});
    return rep;
}

}  // namespace server
}  // namespace http
