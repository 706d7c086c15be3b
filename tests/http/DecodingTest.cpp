/*
 * Table-driven checks of the HTTP layer's text decoding: query-string unescaping and parsing,
 * mapping request targets to file paths, extensions and MIME types, Base64, and reading
 * credentials from Authorization headers. Each row carries its input and expected result, and each
 * failure is tagged with the input so the failing row shows. Malformed inputs are expected either
 * to raise FormatException with an exact message or to make the function return false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Exception.h"
#include "dwserver/http/Base64.h"
#include "dwserver/http/HttpServer.h"
#include "dwserver/http/QueryStringParser.h"
#include "dwserver/http/request_handler.h"

using http::server::request_handler;

TEST(Unescape, DecodesPlusAndPercentOnce)
{
    // '+' becomes a space and each %XX becomes one byte; a single hex digit at the end of the
    // text, as in "x%4", is read as a whole byte.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"plain/text", "plain/text"},
        {"a+b", "a b"},
        {"%41%62", "Ab"},
        {"%2541", "%41"},  // a decoded '%' is not decoded again
        {"x%4", std::string("x\x04")},
        {"%0a", "\n"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.second, Net::QueryStringParser::Unescape(row.first)) << row.first;
}

TEST(Unescape, BadEscapesRaiseFormatException)
{
    // A '%' with nothing after it gives a generic message, while two characters that are not hex
    // are quoted in the message.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"%", "Value is invalid."},
        {"abc%", "Value is invalid."},
        {"%zz", "Value 'zz' is not a valid hexidecimal byte number."},
        {"%4g", "Value '4g' is not a valid hexidecimal byte number."},
    };
    for (const auto& row : rows) {
        try {
            Net::QueryStringParser::Unescape(row.first);
            // Reached only when Unescape returns instead of throwing.
            ADD_FAILURE() << row.first << " was accepted";
        } catch (const FormatException& e) {
            EXPECT_EQ(row.second, e.Message()) << row.first;
        }
    }
}

TEST(QueryStringParser, SplitsPathAndParameters)
{
    struct Row {
        std::string uri;
        std::string path;
        ParameterMap parameters;
    };
    // Both path and parameters are unescaped. A repeated name that differs in case keeps the first
    // spelling and takes the last value. A trailing '&' is skipped, a value runs from the first
    // '=' to the end, and blanks around a pair are trimmed.
    const std::vector<Row> rows = {
        {"/zevra/list", "/zevra/list", {}},
        {"/a%2Fb?x=1&y=2", "/a/b", {{"x", "1"}, {"y", "2"}}},
        {"/a?x=1&X=2", "/a", {{"x", "2"}}},
        {"/a?x=1&", "/a", {{"x", "1"}}},
        {"/a?x=a=b", "/a", {{"x", "a=b"}}},
        {"/a?n%41me=v+w", "/a", {{"nAme", "v w"}}},
        {"/a?e=", "/a", {{"e", ""}}},
        {"/a? t=1 ", "/a", {{"t", "1"}}},
    };
    for (const Row& row : rows) {
        std::string path;
        ParameterMap parameters;
        Net::QueryStringParser::Parse(row.uri, path, parameters);
        EXPECT_EQ(row.path, path) << row.uri;
        EXPECT_EQ(row.parameters, parameters) << row.uri;
    }
}

TEST(QueryStringParser, MalformedQueriesRaiseFormatException)
{
    // A pair without '=', an empty pair between or after '&', and a bad escape in a name or value
    // each throw.
    for (const std::string uri : {"/zevra/list?x", "/a?x=1&&y=2", "/a?x=%", "/a?%zz=1", "/a?&"}) {
        std::string path;
        ParameterMap parameters;
        EXPECT_THROW(Net::QueryStringParser::Parse(uri, path, parameters), FormatException) << uri;
    }
}

TEST(ResolveTarget, EverySpellingOfAFileHasOnePath)
{
    // Percent escapes and '+' are decoded before the path is normalised, so "/%2F/index.html"
    // collapses like "//index.html". Empty and "." elements vanish, a path ending in a directory
    // gets index.html, and the query is cut off undecoded and unchecked.
    const std::vector<std::vector<std::string>> rows = {
        // target, path, query
        {"/", "/index.html", ""},
        {"/a/b.html", "/a/b.html", ""},
        {"//index.html", "/index.html", ""},
        {"/./index.html", "/index.html", ""},
        {"/sub//./x.js", "/sub/x.js", ""},
        {"/sub/", "/sub/index.html", ""},
        {"/sub/.", "/sub/index.html", ""},
        {"/index.html?x=1&y", "/index.html", "x=1&y"},
        {"/%69ndex%2Ehtml", "/index.html", ""},
        {"/%2F/index.html", "/index.html", ""},
        {"/a+b.txt", "/a b.txt", ""},
        {"/q?a/../b", "/q", "a/../b"},
    };
    for (const auto& row : rows) {
        std::string path, query;
        ASSERT_TRUE(request_handler::resolve_target(row[0], path, query)) << row[0];
        EXPECT_EQ(row[1], path) << row[0];
        EXPECT_EQ(row[2], query) << row[0];
    }
}

TEST(ResolveTarget, RefusesTargetsThatNameNoServablePath)
{
    // Refused: a missing leading '/', any ".." in the path (even inside a name or spelled with
    // escapes), an encoded NUL byte, and a bad escape.
    for (const std::string uri : {"", "index.html", "*", "/a/../b", "/..", "/a..b", "/%2E%2E/x", "/%2e%2e%2fx",
                                  "/a%00.html", "/%", "/%zz"}) {
        std::string path, query;
        EXPECT_FALSE(request_handler::resolve_target(uri, path, query)) << uri;
    }
}

TEST(ResolveTarget, ExtensionIsThatOfTheLastElement)
{
    // The extension is whatever follows the last '.' of the last path element: a dot in a
    // directory does not count, a leading dot does, and a trailing dot gives none.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/a/b.html", "html"}, {"/a.b/c", ""}, {"/a/b", ""}, {"/a/b.tar.gz", "gz"}, {"/a/.x", "x"}, {"/a/b.", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(row.second, request_handler::extension_of(row.first)) << row.first;
}

TEST(HttpServerParse, MimeTypeComesFromThePathOnly)
{
    // The query never decides the type: "/zevra/list?file=a.html" has no type, while "/" resolves
    // to index.html and so to text/html.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/", "text/html"},
        {"/zevra/list", ""},
        {"/zevra/list.html", "text/html"},
        {"/zevra/list?file=a.html", ""},
        {"/style.css?v=2", "text/css"},
        {"/x.unknown", ""},
        {"/x.HTML", ""},  // the table is case-sensitive
    };
    for (const auto& row : rows) {
        RequestTarget target;
        ASSERT_TRUE(HttpServer::Parse(row.first, target)) << row.first;
        EXPECT_EQ(row.second, target.mimeType) << row.first;
    }
}

TEST(Base64, RoundTripsAndRefusesNonBase64)
{
    // Covers inputs of 0 to 3 bytes, each needing different padding, as well as bytes outside
    // ASCII, including a NUL.
    for (const std::string& bytes : std::vector<std::string>{"", "a", "ab", "abc", "admin:#qwzkta7391", std::string("\0\xff\x10", 3)}) {
        std::string decoded;
        ASSERT_TRUE(Base64::Decode(Base64::Encode(bytes), decoded));
        EXPECT_EQ(bytes, decoded);
    }
    EXPECT_EQ("YWRtaW46cHc=", Base64::Encode("admin:pw"));
    std::string ignored;
    // Refused: a length that is not a multiple of four, characters outside the alphabet, and text
    // made only of such characters.
    for (const std::string text : {"abc", "a:b=", "!!!!"}) EXPECT_FALSE(Base64::Decode(text, ignored)) << text;
}

TEST(AuthorizationHeader, AcceptsBareAndBasicCredentials)
{
    using Headers = std::vector<http::server::header>;
    struct Row {
        const char* name;
        Headers headers;
        bool found;
        std::string user;
        std::string password;
    };
    // The header name and the Basic scheme match in any case, and user and password split at the
    // first colon. A header that yields no user:password pair is skipped in favour of the next
    // one. Decoded Basic text without a colon, or holding a line break, is refused.
    const std::vector<Row> rows = {
        {"bare", {{"Authorization", "admin:pw"}}, true, "admin", "pw"},
        {"bare, colon in password", {{"Authorization", "u:p:q"}}, true, "u", "p:q"},
        {"basic", {{"Authorization", "Basic YWRtaW46cHc="}}, true, "admin", "pw"},
        {"basic scheme in any case", {{"authorization", "bASIC YWRtaW46cHc="}}, true, "admin", "pw"},
        {"first usable header wins", {{"Authorization", "nocolon"}, {"Authorization", "u:p"}}, true, "u", "p"},
        {"other headers ignored", {{"X-Authorization", "a:b"}, {"Host", "h:1"}}, false, "", ""},
        {"basic without colon inside", {{"Authorization", "Basic " + Base64::Encode("nocolon")}}, false, "", ""},
        {"basic with a line break inside", {{"Authorization", "Basic " + Base64::Encode("a\nb:c")}}, false, "", ""},
        {"none", {}, false, "", ""},
    };
    for (const Row& row : rows) {
        // Both start as "stale" to show that a false result leaves them empty rather than
        // untouched.
        std::string user = "stale", password = "stale";
        EXPECT_EQ(row.found, HttpServer::get_authorization_header(row.headers, user, password)) << row.name;
        EXPECT_EQ(row.user, user) << row.name;
        EXPECT_EQ(row.password, password) << row.name;
    }
}
