/*
 * Checks the incremental HTTP reply parser by feeding byte streams and comparing the status, body
 * and Content-Type it reports. Parse drives one parser through Feed and Complete, and calls
 * EndOfStream when the reply is not yet complete. ForEverySplit repeats each check with the stream
 * whole, cut in two at every offset and fed one byte at a time, so every parser state is crossed
 * at a piece boundary. Other tests cover bytes left over after a reply, malformed input, streams
 * cut short and the size limits. Each of those must raise WebException with a known fragment in
 * its message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/Exception.h"
#include "common/net/HttpReplyParser.h"

namespace {
using Net::HttpReplyParser;

// The result of one parse. contentType is empty when the reply has no such header, as the cases
// expecting "" show.
struct Outcome {
    int status = 0;
    std::string body;
    std::string contentType;
};

// Feeds the pieces in order, then the end of the stream if the reply is not complete yet.
Outcome Parse(const std::vector<std::string>& pieces, bool headRequest = false, size_t maxBody = HttpReplyParser::CONSTANT_MaxBodySize)
{
    // headRequest tells the parser that no body follows, whatever the headers say. maxBody caps
    // the body it will accept.
    HttpReplyParser parser(headRequest, maxBody);
    for (const auto& piece : pieces) {
        // Feed returns how many bytes it consumed. While the reply is incomplete it must take the
        // whole piece, and an empty piece must return zero.
        const size_t taken = parser.Feed(piece.data(), piece.size());
        // Once the reply is complete the parser may stop before the end of the piece, so the size
        // check below applies only to pieces fed while the reply was incomplete.
        if (parser.Complete()) break;
        EXPECT_EQ(piece.size(), taken);
    }
    // Only EndOfStream can finish a body that is delimited by the connection closing. An
    // unfinished reply of any other framing makes it throw instead, as the cut-short tests check.
    if (!parser.Complete()) parser.EndOfStream();
    EXPECT_TRUE(parser.Complete());
    return {parser.StatusCode(), parser.Body(), parser.Header("Content-Type")};
}

// The whole stream at once, in two pieces split at every position, and byte by byte.
void ForEverySplit(const std::string& stream, const std::function<void(const std::vector<std::string>&)>& check)
{
    check({stream});
    // at runs up to and including the size, so the first and the last split each hand the parser
    // an empty piece.
    for (size_t at = 0; at <= stream.size(); ++at) {
        SCOPED_TRACE("split at " + std::to_string(at));
        check({stream.substr(0, at), stream.substr(at)});
    }
    std::vector<std::string> bytes;
    // Each piece is a one-character string that carries its own length, so embedded NULs survive
    // the split.
    for (char c : stream) bytes.emplace_back(1, c);
    SCOPED_TRACE("byte by byte");
    check(bytes);
}

TEST(HttpReplyParserTest, ParsesRepliesSplitAnywhere)
{
    struct Case {
        const char* name;
        std::string stream;
        bool headRequest;
        int status;
        std::string body;
        const char* contentType;
    };
    // Each case runs through ForEverySplit, so an n-byte stream is parsed n + 3 times. The binary
    // case spells out its length, 42: 17 status bytes, 19 for the Content-Length line, 2 for the
    // blank line and 4 body bytes, one of which is a NUL. Chunk sizes are hex, so "b" announces
    // the 11 bytes of " 0123456789", and ";ext=1" is an extension that does not change the data.
    const Case cases[] = {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", false, 200,
         "hello", "text/plain"},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 200, "", ""},
        {"binary body", std::string("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n\0\r\n\xff", 42), false, 200,
         std::string("\0\r\n\xff", 4), ""},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;ext=1\r\n,\r\nb\r\n 0123456789\r\n0\r\n\r\n",
         false, 200, "hello, 0123456789", ""},
        {"chunked with trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nab\r\n0\r\nX-Sum: 1\r\n\r\n",
         false, 200, "ab", ""},
        {"chunked wins over length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
         false, 200, "z", ""},
        {"until close", "HTTP/1.1 200 OK\r\nContent-Type: a/b\r\n\r\nrest of the stream", false, 200, "rest of the stream", "a/b"},
        {"unknown coding runs to close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxyz", false, 200, "xyz", ""},
        {"bare line feeds", "HTTP/1.1 404 Not Found\nContent-Length: 3\n\nabc", false, 404, "abc", ""},
        {"no reason", "HTTP/1.1 302\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", false, 302, "", ""},
        {"interim reply first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", false, 201, "ok", ""},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, 204, "", ""},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", false, 304, "", ""},
        {"HEAD has no body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", true, 200, "", ""},
        {"folded header", "HTTP/1.1 200 OK\r\nContent-Type: text/plain;\r\n charset=utf-8\r\nContent-Length: 0\r\n\r\n", false,
         200, "", "text/plain; charset=utf-8"},
        {"same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nq", false, 200, "q", ""},
    };
    // Some cases pin framing rules. A 204, a 304 or a HEAD reply ends at the blank line even with
    // Content-Length 10. A 100 reply is passed over for the 201 behind it. Chunked framing
    // overrides Content-Length 99. A coding list ending in chunked is unchunked but its body is
    // returned as sent, "ab".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForEverySplit(c.stream, [&](const std::vector<std::string>& pieces) {
            const Outcome outcome = Parse(pieces, c.headRequest);
            EXPECT_EQ(c.status, outcome.status);
            EXPECT_EQ(c.body, outcome.body);
            EXPECT_EQ(c.contentType, outcome.contentType);
        });
    }
}

TEST(HttpReplyParserTest, BytesAfterTheReplyAreNotTaken)
{
    // The trailing "HTTP/1.1 200 OK\r\n" is 17 bytes after a complete two-byte body, and it must
    // be left for the caller.
    const std::string stream = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n";
    HttpReplyParser parser;
    EXPECT_EQ(stream.size() - 17, parser.Feed(stream.data(), stream.size()));
    EXPECT_TRUE(parser.Complete());
    EXPECT_EQ("ok", parser.Body());

    HttpReplyParser chunked;
    const std::string chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\ngarbage";
    // After the zero chunk and its empty trailer line, the 7 bytes of "garbage" are not consumed.
    EXPECT_EQ(chunks.size() - 7, chunked.Feed(chunks.data(), chunks.size()));
    EXPECT_TRUE(chunked.Complete());
}

TEST(HttpReplyParserTest, MalformedRepliesRaiseWebException)
{
    const std::string head = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string stream;
        const char* text;  // part of the message
    };
    // Only a fragment of the message is compared. A chunk size too big to hold reports "too
    // large", not "bad chunk size".
    const Case cases[] = {
        {"not http", "SSH-2.0-OpenSSH\r\n\r\n", "bad status line"},
        {"short status", "HTTP/1.1 20 OK\r\n\r\n", "bad status line"},
        {"letters in status", "HTTP/1.1 2x0 OK\r\n\r\n", "bad status line"},
        {"status without space", "HTTP/1.1 200OK\r\n\r\n", "bad status line"},
        {"status below 100", "HTTP/1.1 099 Odd\r\n\r\n", "bad status line"},
        {"header without colon", head + "Broken header\r\n\r\n", "bad header line"},
        {"header with empty name", head + ": value\r\n\r\n", "bad header line"},
        {"space in header name", head + "Content Length: 1\r\n\r\n", "bad header line"},
        {"continuation first", head + " folded\r\n\r\n", "continuation"},
        {"bare CR", head + "A: b\rC: d\r\n\r\n", "bare CR"},
        {"negative length", head + "Content-Length: -1\r\n\r\n", "bad content-length"},
        {"length with letters", head + "Content-Length: 12a\r\n\r\n", "bad content-length"},
        {"empty length", head + "Content-Length: \r\n\r\n", "bad content-length"},
        {"length overflows", head + "Content-Length: 99999999999999999999999\r\n\r\n", "bad content-length"},
        {"conflicting lengths", head + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", "conflicting content-length"},
        {"chunk size not hex", chunked + "xyz\r\n", "bad chunk size"},
        {"chunk size empty", chunked + "\r\n", "bad chunk size"},
        {"chunk size negative", chunked + "-1\r\n", "bad chunk size"},
        {"chunk size overflows", chunked + "FFFFFFFFFFFFFFFFFFFFFFFF\r\n", "too large"},
        {"chunk data too long", chunked + "2\r\nabc\r\n0\r\n\r\n", "missing CRLF"},
        {"chunk without CRLF", chunked + "2\r\nab0\r\n\r\n", "missing CRLF"},
        {"chunk with bare LF", chunked + "2\r\nab\n0\r\n\r\n", "missing CRLF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForEverySplit(c.stream, [&](const std::vector<std::string>& pieces) {
            try {
                Parse(pieces);
                ADD_FAILURE() << "parsed";
            } catch (const WebException& e) {
                EXPECT_NE(std::string::npos, e.Message().find(c.text)) << e.Message();
                // Parse failures carry status code 0, not an HTTP status.
                EXPECT_EQ(0, e.StatusCode());
            }
        });
    }
}

TEST(HttpReplyParserTest, RepliesCutShortRaiseWebException)
{
    // Each stream stops partway through a reply. 10 bytes announced minus 3 received leaves the 7
    // in the message. The last two chunked streams stop after a complete chunk and after the zero
    // chunk, whose trailer block never ends.
    const std::pair<std::string, const char*> cases[] = {
        {"", "Empty reply from server"},
        {"HTTP/1.1 200", "status line"},
        {"HTTP/1.1 200 OK\r\nContent-Len", "headers"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "transfer closed with 7 bytes remaining to read"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "transfer closed with outstanding read data"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n", "transfer closed with outstanding read data"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", "transfer closed with outstanding read data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        HttpReplyParser parser;
        // Every byte fed here belongs to an unfinished reply, so the count taken is not checked.
        parser.Feed(c.first.data(), c.first.size());
        try {
            // Only the end of the stream shows that the reply was cut short, so this is the call
            // that must throw.
            parser.EndOfStream();
            ADD_FAILURE() << "complete";
        } catch (const WebException& e) {
            EXPECT_NE(std::string::npos, e.Message().find(c.second)) << e.Message();
        }
    }
}

// Nothing a server sends makes memory grow past the limits.
TEST(HttpReplyParserTest, SizesAreBounded)
{
    // One header line that is longer than the whole head limit by itself.
    const std::string bigHeader = "X-Big: " + std::string(HttpReplyParser::CONSTANT_MaxHeadSize, 'a') + "\r\n";
    const std::string manyHeaders = [] {
        std::string headers;
        while (headers.size() <= HttpReplyParser::CONSTANT_MaxHeadSize) headers += "X-Some: 0123456789abcdef\r\n";
        return headers;
    }();
    // The chunk size is only 1. It is the 5001 digits of the line that must be refused.
    const std::string longChunkLine = std::string(5000, '0') + "1\r\n";
    struct Case {
        const char* name;
        std::string stream;
        const char* text;
    };
    const Case cases[] = {
        {"status line", "HTTP/1.1 200 " + std::string(HttpReplyParser::CONSTANT_MaxHeadSize, 'K'), "status line too long"},
        {"one header line", "HTTP/1.1 200 OK\r\n" + bigHeader, "header block too long"},
        {"many header lines", "HTTP/1.1 200 OK\r\n" + manyHeaders, "header block too long"},
        {"chunk size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + longChunkLine, "chunk size line too long"},
        {"announced length", "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", "too large"},
        {"one big chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n", "too large"},
        {"chunks adding up", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n32\r\n" + std::string(50, 'x') +
                                 "\r\n33\r\n" + std::string(51, 'y'),
         "too large"},
        {"until close", "HTTP/1.1 200 OK\r\n\r\n" + std::string(101, 'z'), "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A body limit of 100 keeps the cases small. Hex 65 is 101, and chunks of hex 32 and 33
        // add up to 50 + 51 = 101, one byte over.
        HttpReplyParser parser(false, 100);
        try {
            // Either of the two calls may be the one that throws. A body that runs until close can
            // only end at EndOfStream.
            parser.Feed(c.stream.data(), c.stream.size());
            parser.EndOfStream();
            ADD_FAILURE() << "accepted";
        } catch (const WebException& e) {
            EXPECT_NE(std::string::npos, e.Message().find(c.text)) << e.Message();
        }
    }
    // Exactly at the limits is still fine.
    const std::string atLimit = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'b');
    // 100 bytes announced and 100 received equal the limit, and the body is accepted in full.
    EXPECT_EQ(std::string(100, 'b'), Parse({atLimit}, false, 100).body);
}
}
