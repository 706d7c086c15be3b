/*
 * Checks the incremental HTTP request parser against a table of requests. Each is fed in one call
 * and again one byte per call, and both must give the same result, request fields and consumed
 * count. A parse returns good, bad or indeterminate together with a pointer just past the bytes it
 * used, and the parser and request carry over between calls until a request is complete. The table
 * covers header folding, version digits, head and body size limits, and Content-Length handling.
 * Separate tests show that parsing stops at the end of a request and that a body can span reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dwserver/http/request.h"
#include "dwserver/http/request_parser.h"

using http::server::request;
using http::server::request_parser;

namespace {
struct Outcome {
    request_parser::result_type result;
    request req;
    std::size_t consumed;
};

// Makes one parse call over all the bytes; consumed is the offset of the pointer that parse
// returns.
Outcome ParseWhole(const std::string& bytes)
{
    Outcome outcome;
    request_parser parser;
    const char* next;
    std::tie(outcome.result, next) = parser.parse(outcome.req, bytes.data(), bytes.data() + bytes.size());
    outcome.consumed = next - bytes.data();
    return outcome;
}

// Feeds one byte per call to the same parser and request, stopping at the first good or bad
// result, so bytes after a finished request are never offered. The outcome can equal ParseWhole's
// only if the parser keeps its state between calls.
Outcome ParseByteByByte(const std::string& bytes)
{
    Outcome outcome{request_parser::indeterminate, request(), 0};
    request_parser parser;
    for (std::size_t i = 0; i < bytes.size() && outcome.result == request_parser::indeterminate; ++i) {
        const char* next;
        std::tie(outcome.result, next) = parser.parse(outcome.req, bytes.data() + i, bytes.data() + i + 1);
        // next points into the whole text, so the offset counts from its start, not from the
        // single byte.
        outcome.consumed = next - bytes.data();
    }
    return outcome;
}

struct Row {
    const char* name;
    std::string bytes;
    request_parser::result_type result;
    std::string method;
    std::string uri;
    int major;
    int minor;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content;
};

// Builds a head of exactly size bytes by padding the target with 'a'; for example, size 20 gives
// "GET /aa HTTP/1.0\r\n\r\n". size must be at least the 18 bytes of the fixed part, or the
// subtraction wraps.
std::string Head(std::size_t size)
{
    // "GET /aaa... HTTP/1.0\r\n\r\n" of exactly size bytes.
    const std::string fixed = "GET / HTTP/1.0\r\n\r\n";
    return "GET /" + std::string(size - fixed.size(), 'a') + " HTTP/1.0\r\n\r\n";
}

// Short aliases keep each table row readable.
const request_parser::result_type good = request_parser::good;
const request_parser::result_type bad = request_parser::bad;
const request_parser::result_type undecided = request_parser::indeterminate;

std::vector<Row> Rows()
{
    // For bad rows only the result is compared, and indeterminate rows expect the fields parsed so
    // far, including a partial body. The body stops at Content-Length, leaving "EXTRA" unread. A
    // Content-Length that is negative or not a number means no body, while one too large to count
    // is bad. A continuation line is joined to the previous value without its leading blanks, and
    // only one blank after the colon is skipped.
    return {
        {"plain GET", "GET /a HTTP/1.0\r\n\r\n", good, "GET", "/a", 1, 0, {}, ""},
        {"headers kept in order with duplicates", "GET /x?y=%41 HTTP/1.1\r\nHost: h\r\nX-A: 1\r\nX-A: 2\r\n\r\n",
         good, "GET", "/x?y=%41", 1, 1, {{"Host", "h"}, {"X-A", "1"}, {"X-A", "2"}}, ""},
        {"body of exactly Content-Length bytes", "POST /p HTTP/1.0\r\nContent-Length: 5\r\n\r\nhelloEXTRA", good,
         "POST", "/p", 1, 0, {{"Content-Length", "5"}}, "hello"},
        {"length header in any case", "POST /p HTTP/1.0\r\ncontent-LENGTH: 2\r\n\r\nab", good, "POST", "/p", 1, 0,
         {{"content-LENGTH", "2"}}, "ab"},
        {"negative length means no body", "POST /p HTTP/1.0\r\nContent-Length: -5\r\n\r\n", good, "POST", "/p", 1, 0,
         {{"Content-Length", "-5"}}, ""},
        {"length that is no number means no body", "POST /p HTTP/1.0\r\nContent-Length: x9\r\n\r\n", good, "POST",
         "/p", 1, 0, {{"Content-Length", "x9"}}, ""},
        {"continuation line joins the value", "GET / HTTP/1.0\r\nX: a\r\n \tb\r\n\r\n", good, "GET", "/", 1, 0,
         {{"X", "ab"}}, ""},
        {"second blank after colon is value", "GET / HTTP/1.0\r\nX:  a\r\n\r\n", good, "GET", "/", 1, 0,
         {{"X", " a"}}, ""},
        {"multi-digit version", "GET / HTTP/12.34\r\n\r\n", good, "GET", "/", 12, 34, {}, ""},
        {"head of exactly the limit", Head(request_parser::max_head_size), good, "GET",
         "/" + std::string(request_parser::max_head_size - 18, 'a'), 1, 0, {}, ""},
        {"head still open", "GET / HTTP/1.0\r\nHost: x\r\n", undecided, "GET", "/", 1, 0, {{"Host", "x"}}, ""},
        {"body still short", "POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc", undecided, "POST", "/", 1, 0,
         {{"Content-Length", "10"}}, "abc"},
        {"no blank after colon", "GET / HTTP/1.0\r\nX:a\r\n\r\n", bad, "", "", 0, 0, {}, ""},
        {"bare LF ends request line", "GET / HTTP/1.0\n\r\n", bad, "", "", 0, 0, {}, ""},
        {"bare LF ends head", "GET / HTTP/1.0\r\n\rX", bad, "", "", 0, 0, {}, ""},
        {"control byte in target", std::string("GET /a\x01 HTTP/1.0\r\n\r\n"), bad, "", "", 0, 0, {}, ""},
        {"special byte in method", "GE(T / HTTP/1.0\r\n\r\n", bad, "", "", 0, 0, {}, ""},
        {"letter in version", "GET / HTTP/1.x\r\n\r\n", bad, "", "", 0, 0, {}, ""},
        {"lower-case protocol", "GET / http/1.0\r\n\r\n", bad, "", "", 0, 0, {}, ""},
        {"continuation before any header", "GET / HTTP/1.0\r\n X\r\n\r\n", bad, "", "", 0, 0, {}, ""},
        {"version too long to count", "GET / HTTP/99999999999.0\r\n\r\n", bad, "", "", 0, 0, {}, ""},
        {"head over the limit", Head(request_parser::max_head_size + 1), bad, "", "", 0, 0, {}, ""},
        {"body over the limit", "POST / HTTP/1.0\r\nContent-Length: 1048577\r\n\r\n", bad, "", "", 0, 0, {}, ""},
        {"absurd body length", "POST / HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n", bad, "", "", 0,
         0, {}, ""},
    };
}

void ExpectRow(const Row& row, const Outcome& outcome, const char* how)
{
    SCOPED_TRACE(std::string(row.name) + " (" + how + ")");
    // ASSERT stops the row on a wrong result, since the fields mean nothing then; a bad request's
    // fields are not compared at all.
    ASSERT_EQ(row.result, outcome.result);
    if (row.result == bad) return;
    EXPECT_EQ(row.method, outcome.req.method);
    EXPECT_EQ(row.uri, outcome.req.uri);
    EXPECT_EQ(row.major, outcome.req.http_version_major);
    EXPECT_EQ(row.minor, outcome.req.http_version_minor);
    // The count is asserted first so the loop below never indexes past the parsed headers.
    ASSERT_EQ(row.headers.size(), outcome.req.headers.size());
    for (std::size_t i = 0; i < row.headers.size(); ++i) {
        EXPECT_EQ(row.headers[i].first, outcome.req.headers[i].name);
        EXPECT_EQ(row.headers[i].second, outcome.req.headers[i].value);
    }
    EXPECT_EQ(row.content, outcome.req.content);
}
}

TEST(RequestParser, TableParsedWholeAndByteByByte)
{
    for (const Row& row : Rows()) {
        ExpectRow(row, ParseWhole(row.bytes), "whole");
        ExpectRow(row, ParseByteByByte(row.bytes), "byte by byte");
    }
}

TEST(RequestParser, StopsAtTheEndOfTheRequest)
{
    const std::string bytes = "POST /p HTTP/1.0\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.0\r\n\r\n";
    const Outcome whole = ParseWhole(bytes);
    ASSERT_EQ(request_parser::good, whole.result);
    // The parser stops right after the five-byte body, at the start of the pipelined GET, whether
    // fed whole or byte by byte.
    EXPECT_EQ(bytes.find("GET"), whole.consumed);
    EXPECT_EQ(bytes.find("GET"), ParseByteByByte(bytes).consumed);
}

TEST(RequestParser, BodyCompletedAcrossSeveralReads)
{
    const std::string first = "POST /p HTTP/1.0\r\nContent-Length: 6\r\n\r\nab";
    const std::string second = "cdefXYZ";
    request req;
    request_parser parser;
    request_parser::result_type result;
    std::tie(result, std::ignore) = parser.parse(req, first.data(), first.data() + first.size());
    ASSERT_EQ(request_parser::indeterminate, result);
    // The second call continues the same body and takes only its first four bytes, leaving "XYZ"
    // out of content.
    std::tie(result, std::ignore) = parser.parse(req, second.data(), second.data() + second.size());
    ASSERT_EQ(request_parser::good, result);
    EXPECT_EQ("abcdef", req.content);
}

TEST(RequestParser, BodyOfExactlyTheLimitIsAccepted)
{
    // The limit itself is accepted: a body of exactly max_content_size bytes parses as good, with
    // all of it kept.
    const std::string body(request_parser::max_content_size, 'x');
    const std::string bytes = "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const Outcome outcome = ParseWhole(bytes);
    ASSERT_EQ(request_parser::good, outcome.result);
    EXPECT_EQ(body.size(), outcome.req.content.size());
}
