#pragma once
// Incremental parser of one request: request line, headers, then Content-Length
// body bytes. Bytes after the request are ignored.
#include <cstddef>
#include <tuple>

namespace http {
namespace server {

struct request;

class request_parser {
public:
    // Larger requests are refused as malformed, so a client cannot make the server
    // hold an unbounded head or body.
    static constexpr std::size_t max_head_size = 8 * 1024;
    static constexpr std::size_t max_content_size = 1024 * 1024;

    enum result_type { good, bad, indeterminate };

    request_parser() { reset(); }
    void reset();

    // Consumes bytes until the request is complete or malformed or the input ends;
    // returns the result and the first byte not consumed.
    std::tuple<result_type, const char*> parse(request& req, const char* begin, const char* end);

private:
    result_type consume(request& req, char input);
    result_type end_of_head(request& req);

    enum state {
        method_start,
        method,
        uri,
        http_version_h,
        http_version_t_1,
        http_version_t_2,
        http_version_p,
        http_version_slash,
        http_version_major_start,
        http_version_major,
        http_version_minor_start,
        http_version_minor,
        expecting_newline_1,
        header_line_start,
        header_lws,
        header_name,
        space_before_header_value,
        header_value,
        expecting_newline_2,
        expecting_newline_3,
        content
    } state_;
    std::size_t head_size_;          // bytes of the head consumed so far
    std::size_t content_remaining_;  // body bytes still expected
};

}  // namespace server
}  // namespace http
