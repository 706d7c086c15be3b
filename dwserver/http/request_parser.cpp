#include "dwserver/http/request_parser.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "dwserver/http/request.h"

namespace http {
namespace server {

namespace {
bool is_char(int c) { return c >= 0 && c <= 127; }

bool is_ctl(int c) { return (c >= 0 && c <= 31) || c == 127; }

bool is_tspecial(int c) { return c != 0 && std::strchr("()<>@,;:\\\"/[]?={} \t", c) != nullptr; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool is_token(int c) { return is_char(c) && !is_ctl(c) && !is_tspecial(c); }

// A version number that would overflow is malformed, not undefined.
bool add_digit(int& number, char digit)
{
    if (number > (INT_MAX - 9) / 10) return false;
    number = number * 10 + (digit - '0');
    return true;
}

// A leading decimal integer, as the C library reads it; negative and absent are 0.
// Saturates so that an absurd length is refused as too large instead of wrapping.
std::size_t content_length(const request& req)
{
    const std::string* value = req.find_header("content-length");
    if (!value) return 0;
    std::size_t i = 0;
    while (i < value->size() && std::strchr(" \t\n\v\f\r", (*value)[i])) ++i;
    bool negative = false;
    if (i < value->size() && ((*value)[i] == '+' || (*value)[i] == '-')) negative = (*value)[i++] == '-';
    std::size_t length = 0;
    for (; i < value->size() && is_digit((*value)[i]); ++i) {
        length = length * 10 + ((*value)[i] - '0');
        if (length > request_parser::max_content_size) length = request_parser::max_content_size + 1;
    }
    return negative ? 0 : length;
}
}

void request_parser::reset()
{
    state_ = method_start;
    head_size_ = 0;
    content_remaining_ = 0;
}

std::tuple<request_parser::result_type, const char*> request_parser::parse(request& req, const char* begin,
                                                                           const char* end)
{
    while (begin != end) {
        if (state_ == content) {
            const std::size_t take = std::min<std::size_t>(content_remaining_, end - begin);
            req.content.append(begin, take);
            begin += take;
            content_remaining_ -= take;
            if (content_remaining_ == 0) return std::make_tuple(good, begin);
            continue;
        }
        result_type result = consume(req, *begin++);
        if (result != indeterminate) return std::make_tuple(result, begin);
    }
    return std::make_tuple(indeterminate, begin);
}

request_parser::result_type request_parser::end_of_head(request& req)
{
    const std::size_t length = content_length(req);
    if (length > max_content_size) return bad;
    if (length == 0) return good;
    content_remaining_ = length;
    state_ = content;
    return indeterminate;
}

request_parser::result_type request_parser::consume(request& req, char input)
{
    if (++head_size_ > max_head_size) return bad;
    const int c = static_cast<unsigned char>(input);
    switch (state_) {
    case method_start:
        if (!is_token(c)) return bad;
        state_ = method;
        req.method.push_back(input);
        return indeterminate;
    case method:
        if (c == ' ') {
            state_ = uri;
            return indeterminate;
        }
        if (!is_token(c)) return bad;
        req.method.push_back(input);
        return indeterminate;
    case uri:
        if (c == ' ') {
            state_ = http_version_h;
            return indeterminate;
        }
        if (is_ctl(c)) return bad;
        req.uri.push_back(input);
        return indeterminate;
    case http_version_h:
        if (c != 'H') return bad;
        state_ = http_version_t_1;
        return indeterminate;
    case http_version_t_1:
        if (c != 'T') return bad;
        state_ = http_version_t_2;
        return indeterminate;
    case http_version_t_2:
        if (c != 'T') return bad;
        state_ = http_version_p;
        return indeterminate;
    case http_version_p:
        if (c != 'P') return bad;
        state_ = http_version_slash;
        return indeterminate;
    case http_version_slash:
        if (c != '/') return bad;
        req.http_version_major = 0;
        req.http_version_minor = 0;
        state_ = http_version_major_start;
        return indeterminate;
    case http_version_major_start:
        if (!is_digit(c)) return bad;
        add_digit(req.http_version_major, input);
        state_ = http_version_major;
        return indeterminate;
    case http_version_major:
        if (c == '.') {
            state_ = http_version_minor_start;
            return indeterminate;
        }
        if (!is_digit(c) || !add_digit(req.http_version_major, input)) return bad;
        return indeterminate;
    case http_version_minor_start:
        if (!is_digit(c)) return bad;
        add_digit(req.http_version_minor, input);
        state_ = http_version_minor;
        return indeterminate;
    case http_version_minor:
        if (c == '\r') {
            state_ = expecting_newline_1;
            return indeterminate;
        }
        if (!is_digit(c) || !add_digit(req.http_version_minor, input)) return bad;
        return indeterminate;
    case expecting_newline_1:
        if (c != '\n') return bad;
        state_ = header_line_start;
        return indeterminate;
    case header_line_start:
        if (c == '\r') {
            state_ = expecting_newline_3;
            return indeterminate;
        }
        if (!req.headers.empty() && (c == ' ' || c == '\t')) {
            state_ = header_lws;
            return indeterminate;
        }
        if (!is_token(c)) return bad;
        req.headers.push_back(header());
        req.headers.back().name.push_back(input);
        state_ = header_name;
        return indeterminate;
    case header_lws:
        if (c == '\r') {
            state_ = expecting_newline_2;
            return indeterminate;
        }
        if (c == ' ' || c == '\t') return indeterminate;
        if (is_ctl(c)) return bad;
        state_ = header_value;
        req.headers.back().value.push_back(input);
        return indeterminate;
    case header_name:
        if (c == ':') {
            state_ = space_before_header_value;
            return indeterminate;
        }
        if (!is_token(c)) return bad;
        req.headers.back().name.push_back(input);
        return indeterminate;
    case space_before_header_value:
        if (c != ' ') return bad;
        state_ = header_value;
        return indeterminate;
    case header_value:
        if (c == '\r') {
            state_ = expecting_newline_2;
            return indeterminate;
        }
        if (is_ctl(c)) return bad;
        req.headers.back().value.push_back(input);
        return indeterminate;
    case expecting_newline_2:
        if (c != '\n') return bad;
        state_ = header_line_start;
        return indeterminate;
    case expecting_newline_3:
        return c == '\n' ? end_of_head(req) : bad;
    case content:
        break;
    }
    return bad;
}

}  // namespace server
}  // namespace http
