/*
 * Pins down Net::Uri with tables of inputs and expected results. The tables cover splitting
 * absolute URIs into parts, default ports, rejection messages, the empty Uri, joining with
 * Combine, resolving references with Resolve, and what SchemeOf and IsAbsolute accept. Each row
 * runs under a trace or message that names its input, so a failing row shows which text broke.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/net/Uri.h"

namespace {
// Holds one row's expectations: port is the value after defaulting, query and fragment keep their
// "?" and "#", and root is everything before the path followed by "/".
struct Parsed {
    const char* text;
    const char* scheme;
    const char* userInfo;
    const char* authority;
    const char* host;
    int port;
    const char* path;
    const char* query;
    const char* fragment;
    const char* absoluteUri;
    const char* root;
};

TEST(UriTest, TakesApartAbsoluteUris)
{
    const Parsed cases[] = {
        {"http://example/api", "http", "", "example", "example", 80, "/api", "", "", "http://example/api", "http://example/"},
        {"https://example:8443/api", "https", "", "example:8443", "example", 8443, "/api", "", "",
         "https://example:8443/api", "https://example:8443/"},
        {"https://example/", "https", "", "example", "example", 443, "/", "", "", "https://example/", "https://example/"},
        // Only exactly "https" gets 443.
        {"HTTPS://example/", "HTTPS", "", "example", "example", 80, "/", "", "", "HTTPS://example/", "HTTPS://example/"},
        {"ftp://example/f", "ftp", "", "example", "example", 80, "/f", "", "", "ftp://example/f", "ftp://example/"},
        {"http://example", "http", "", "example", "example", 80, "/", "", "", "http://example/", "http://example/"},
        {"http://user:pw@example:81/a/b?x=1&y=2#top", "http", "user:pw", "example:81", "example", 81, "/a/b", "?x=1&y=2",
         "#top", "http://user:pw@example:81/a/b?x=1&y=2#top", "http://user:pw@example:81/"},
        // The "/" of a missing path goes before the query, not after it.
        {"http://example?x=1", "http", "", "example", "example", 80, "/", "?x=1", "", "http://example/?x=1",
         "http://example/"},
        // An "@" after the first "/" is part of the path, not the end of user information.
        {"http://example/p@other.invalid/x", "http", "", "example", "example", 80, "/p@other.invalid/x", "", "",
         "http://example/p@other.invalid/x", "http://example/"},
        {"http://example?q=a@other.invalid", "http", "", "example", "example", 80, "/", "?q=a@other.invalid", "",
         "http://example/?q=a@other.invalid", "http://example/"},
        // An IPv6 literal's colons are not the port's.
        {"http://[::1]:8080/x", "http", "", "[::1]:8080", "[::1]", 8080, "/x", "", "", "http://[::1]:8080/x", "http://[::1]:8080/"},
        {"https://[fe80::1]/", "https", "", "[fe80::1]", "[fe80::1]", 443, "/", "", "", "https://[fe80::1]/", "https://[fe80::1]/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Net::Uri uri(c.text);
        EXPECT_EQ(c.scheme, uri.Scheme());
        EXPECT_EQ(c.userInfo, uri.UserInfo());
        EXPECT_EQ(c.authority, uri.Authority());
        EXPECT_EQ(c.host, uri.Host());
        EXPECT_EQ(c.port, uri.Port());
        EXPECT_EQ(c.path, uri.Path());
        EXPECT_EQ(c.query, uri.Query());
        EXPECT_EQ(c.fragment, uri.Fragment());
        EXPECT_EQ(std::string(c.path) + c.query, uri.PathAndQuery());
        EXPECT_EQ(c.text, uri.ToString());
        EXPECT_EQ(c.absoluteUri, uri.AbsoluteUri());
        EXPECT_EQ(c.root, uri.Root());
        EXPECT_FALSE(uri.Empty());
    }
}

TEST(UriTest, RejectsMalformedTextsWithTheirMessages)
{
    // Text without "://" gets the generic message. A missing scheme, an empty authority, a port
    // that is empty, not all digits or above 65535, and a bracket that is unclosed, empty or
    // followed by a stray character each get their own message.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Uri is invalid."},
        {"example/api", "Uri is invalid."},
        {"http:example/api", "Uri is invalid."},
        {"//example/api", "Invalid URI, scheme not specified."},
        {"http:///api", "Invalid URI, authority not specified."},
        {"http://", "Invalid URI, authority not specified."},
        {"http://example:80a/", "Invalid URI, port is not a valid number."},
        {"http://example:/", "Invalid URI, port is not a valid number."},
        {"http://example:-1/", "Invalid URI, port is not a valid number."},
        {"http://example:65536/", "Invalid URI, port is not a valid number."},
        {"http://example:99999999999999999999/", "Invalid URI, port is not a valid number."},
        {"http://[::1/", "Invalid URI, the hostname could not be parsed."},
        {"http://[]:80/", "Invalid URI, the hostname could not be parsed."},
        {"http://[::1]x/", "Invalid URI, the hostname could not be parsed."},
        {"http://[::1]:x/", "Invalid URI, port is not a valid number."},
        // The authority becomes the "host" header: a line break would add headers.
        {"http://example\r\nX-Forged: 1/", "Uri is invalid."},
        {"http://example/a\nb", "Uri is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        try {
            Net::Uri uri(c.first);
            ADD_FAILURE() << "parsed";
        } catch (const UriFormatException& e) {
            EXPECT_EQ(c.second, e.Message());
            EXPECT_EQ(0x600, e.ErrorCode());
        }
    }
}

TEST(UriTest, EmptyUriHasNoParts)
{
    const Net::Uri uri;
    EXPECT_TRUE(uri.Empty());
    EXPECT_EQ("", uri.Root());
    EXPECT_EQ("", uri.AbsoluteUri());
}

TEST(UriTest, CombineJoinsWithOneSlash)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"http://example", "server/manifest.xml", "http://example/server/manifest.xml"},
        {"http://example/", "server/manifest.xml", "http://example/server/manifest.xml"},
        {"http://example/updates", "a?b", "http://example/updates/a?b"},
        {"http://example/", "/ctl", "http://example//ctl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        EXPECT_EQ(std::get<2>(c), Net::Uri::CombineText(std::get<0>(c), std::get<1>(c)));
        EXPECT_EQ(std::get<2>(c), Net::Uri::Combine(std::get<0>(c), std::get<1>(c)).AbsoluteUri());
    }
    // A base without a scheme is malformed, while an empty base counts as a null argument named
    // baseUri.
    EXPECT_THROW(Net::Uri::Combine("example", "x"), UriFormatException);
    try {
        Net::Uri::Combine("", "x");
        ADD_FAILURE() << "combined";
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ("Argument value 'baseUri' cannot be null.", e.Message());
    }
}

// Locations of redirects: absolute, scheme-relative, rooted and relative references.
TEST(UriTest, ResolvesReferencesAgainstABase)
{
    const Net::Uri base("http://user@host:81/a/b/c?q=1#f");
    // Against this base, an absolute reference returns unchanged, scheme case included; a
    // scheme-relative one takes only the scheme, dropping user information and port; a rooted one
    // keeps the authority; a bare name replaces the last segment "c". Dot segments are removed and
    // ".." stops at the root, so "../../../../d" gives "/d"; "?other" keeps the path, "#frag"
    // keeps path and query, and "" drops only the fragment.
    const std::pair<const char*, const char*> cases[] = {
        {"https://other/x", "https://other/x"},
        {"FTP://other/x", "FTP://other/x"},
        {"//other:82/y?z", "http://other:82/y?z"},
        {"/rooted", "http://user@host:81/rooted"},
        {"/x/../y/./z", "http://user@host:81/y/z"},
        {"d", "http://user@host:81/a/b/d"},
        {"d/e?k=v#top", "http://user@host:81/a/b/d/e?k=v#top"},
        {"./d", "http://user@host:81/a/b/d"},
        {"../d", "http://user@host:81/a/d"},
        {"../../../../d", "http://user@host:81/d"},
        {"..", "http://user@host:81/a/"},
        {".", "http://user@host:81/a/b/"},
        {"?other", "http://user@host:81/a/b/c?other"},
        {"#frag", "http://user@host:81/a/b/c?q=1#frag"},
        {"", "http://user@host:81/a/b/c?q=1"},
        {"a:b", "a:b"},
        {"x/y:z", "http://user@host:81/a/b/x/y:z"},  // a colon after a slash is no scheme
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, base.Resolve(c.first)) << c.first;

    // A bracketed IPv6 host keeps its brackets and port through resolution.
    EXPECT_EQ("http://[::1]:8/d", Net::Uri("http://[::1]:8/c").Resolve("d"));
    EXPECT_EQ("http", Net::Uri::SchemeOf("http://x/"));
    EXPECT_EQ("file", Net::Uri::SchemeOf("file:///etc/passwd"));
    // SchemeOf is empty when the part before ":" is empty or starts with something other than a
    // letter.
    EXPECT_EQ("", Net::Uri::SchemeOf("/a:b"));
    EXPECT_EQ("", Net::Uri::SchemeOf("1http://x"));
    EXPECT_EQ("", Net::Uri::SchemeOf(":x"));
}

TEST(UriTest, IsAbsoluteLooksForSchemeSeparator)
{
    EXPECT_TRUE(Net::Uri::IsAbsolute("http://example/ctl"));
    EXPECT_TRUE(Net::Uri::IsAbsolute("x://"));
    EXPECT_FALSE(Net::Uri::IsAbsolute("/ctl"));
    EXPECT_FALSE(Net::Uri::IsAbsolute("http:/ctl"));
}
}
