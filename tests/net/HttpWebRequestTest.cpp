/*
 * Exercises the HTTP request class end to end against a loopback server that answers from canned
 * replies and records every request it receives. The fixture starts the library before each test
 * and shuts it down after. Each test routes targets to replies, sends requests, then checks both
 * the response or WebException and what the server saw. Covered are status handling, following
 * redirects with their method and body rules, header injection, time-outs, reply framing, IPv6
 * literals and the table of status descriptions.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/net/HttpWebRequest.h"
#include "tests/net/LoopbackHttpServer.h"

namespace {
class HttpWebRequestTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Proxy variables are cleared before the library is initialised, so settings in the
        // environment the tests run in do not take part.
        UnsetProxyVariables();
        Net::HttpWebRequest::Initialize();
    }
    // Every test ends with Shutdown, so a test that shuts the library down itself must initialise
    // it again before it ends.
    void TearDown() override { Net::HttpWebRequest::Shutdown(); }

    // target starts with a slash and is appended to the server's base URL.
    std::string Url(const std::string& target) const { return server.BaseUrl() + target; }

    // Each test gets its own server, so routes and the request log start empty.
    LoopbackHttpServer server;
};

// A port that nothing listens on: bound once, then released.
unsigned short ClosedPort()
{
    boost::asio::io_context io;
    // Port 0 lets the system choose a free port. The acceptor closes when the function returns, so
    // no one listens on the port.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// The WebException a request ends with; a failed expectation when it ends well.
WebException FailureOf(Net::HttpWebRequest& request)
{
    // Returns the caught exception by value. If the request succeeds it records a failure and
    // returns a placeholder, so the caller still has an exception to inspect.
    try {
        request.GetResponse();
    } catch (const WebException& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return WebException("(no error)");
}

TEST_F(HttpWebRequestTest, RequiresTheInitialisedLibrary)
{
    // With the library stopped, constructing a request must throw InvalidOperationException. After
    // Initialize, construction works again.
    Net::HttpWebRequest::Shutdown();
    try {
        Net::HttpWebRequest request(Url("/"));
        ADD_FAILURE() << "created";
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ("Library not initialized", e.Message());
    }
    Net::HttpWebRequest::Initialize();
    EXPECT_NO_THROW(Net::HttpWebRequest request(Url("/")));
}

TEST_F(HttpWebRequestTest, StatusBelow400IsAResponseAndAbove400AnError)
{
    struct Case {
        int status;
        const char* reason;
        const char* body;
        const char* error;  // null: a response
    };
    // The 500 case expects nothing after "(500): ". The description comes from
    // GetStatusDescription, which has no text for 500, not from the reason phrase the server sent.
    const Case cases[] = {
        {200, "OK", "hello", nullptr},
        {204, "No Content", "", nullptr},
        {300, "Multiple Choices", "pick", nullptr},  // a 3xx without a location is not followed
        {304, "Not Modified", "", nullptr},
        {400, "Bad Request", "", "The server returned status code (400): Bad Request"},
        {404, "Not Found", "gone", "The server returned status code (404): Not Found"},
        {417, "Expectation Failed", "", "The server returned status code (417): Expectation Failed"},
        {500, "Internal Server Error", "oops", "The server returned status code (500): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string target = "/status/" + std::to_string(c.status);
        CannedReply reply = CannedReply::Status(c.status, c.reason);
        reply.body = c.body;
        server.Route(target, reply);
        Net::HttpWebRequest request(Url(target));
        if (!c.error) {
            const Net::WebResponse response = request.GetResponse();
            EXPECT_EQ(c.status, response.StatusCode());
            EXPECT_EQ(c.body, response.GetResponseString());
            // ContentLength matches the body size, for example 5 for "hello" and 0 for an empty
            // body.
            EXPECT_EQ(static_cast<long long>(std::string(c.body).size()), response.ContentLength());
            // GetResponse gives null exactly when the body is empty.
            EXPECT_EQ(*c.body == '\0', response.GetResponse() == nullptr);
            continue;
        }
        const WebException e = FailureOf(request);
        EXPECT_EQ(c.error, e.Message());
        EXPECT_EQ(c.status, e.StatusCode());
        EXPECT_EQ(Net::WebResponse::GetStatusDescription(c.status), e.StatusDescription());
    }
}

TEST_F(HttpWebRequestTest, FollowsRedirectsAndTheFinalStatusDecides)
{
    server.Route("/old", CannedReply::Redirect(302, "/new"));
    server.Route("/new", CannedReply::Ok("moved"));
    // /gone redirects by absolute URL to a target with no route. The one request counted there
    // shows the redirect was followed, and the 404 at the end of the chain decides the outcome.
    server.Route("/gone", CannedReply::Redirect(301, Url("/nowhere")));

    Net::HttpWebRequest moved(Url("/old"));
    const Net::WebResponse response = moved.GetResponse();
    EXPECT_EQ(200, response.StatusCode());
    EXPECT_EQ("moved", response.GetResponseString());

    Net::HttpWebRequest gone(Url("/gone"));
    const WebException e = FailureOf(gone);
    EXPECT_EQ(404, e.StatusCode());
    EXPECT_EQ(1, server.CountRequests("/nowhere"));
}

// The content type is that of the final reply; a reply without one has none.
TEST_F(HttpWebRequestTest, ContentTypeIsThatOfTheFinalReply)
{
    // The text/html on the redirect is not reported, only the type of the reply at the end of the
    // chain. A reply without the header reports an empty type.
    CannedReply image = CannedReply::Ok("\xFF\xD8");
    image.headers.emplace_back("Content-Type", "image/jpeg");
    CannedReply redirect = CannedReply::Redirect(302, "/image");
    redirect.headers.emplace_back("Content-Type", "text/html");
    server.Route("/image", image);
    server.Route("/redirect", redirect);
    server.Route("/plain", CannedReply::Ok("x"));

    struct Case {
        const char* target;
        const char* contentType;
    } cases[] = {{"/image", "image/jpeg"}, {"/redirect", "image/jpeg"}, {"/plain", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Net::HttpWebRequest request(Url(c.target));
        EXPECT_EQ(c.contentType, request.GetResponse().ContentType());
    }
}

TEST_F(HttpWebRequestTest, RedirectsStayOnHttpAndAreBounded)
{
    // Redirects to a file URL and to an ftp URL must be refused before anything is fetched. The
    // ftp one points at this very server, yet no request for /x may arrive there.
    server.Route("/file", CannedReply::Redirect(302, "file:///etc/passwd"));
    server.Route("/ftp", CannedReply::Redirect(302, "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/x"));
    server.Route("/loop", CannedReply::Redirect(302, "/loop"));

    for (const char* target : {"/file", "/ftp"}) {
        SCOPED_TRACE(target);
        Net::HttpWebRequest request(Url(target));
        try {
            request.GetResponse();
            ADD_FAILURE() << "followed";
        } catch (const WebException& e) {
            EXPECT_EQ(0, e.StatusCode());
            EXPECT_NE(std::string::npos, e.Message().find("not supported")) << e.Message();
        }
    }
    EXPECT_EQ(0, server.CountRequests("/x"));

    Net::HttpWebRequest loop(Url("/loop"));
    const WebException e = FailureOf(loop);
    EXPECT_NE(std::string::npos, e.Message().find("redirects")) << e.Message();
    // The looping target is fetched once at the start and once for each allowed redirect.
    // Following the next Location then fails.
    EXPECT_EQ(Net::HttpWebRequest::CONSTANT_MaxRedirects + 1, server.CountRequests("/loop"));
}

TEST_F(HttpWebRequestTest, SendsMethodHeadersAndBody)
{
    server.Route("/ctl", CannedReply::Ok("done"));
    // The body is 15 bytes with a NUL inside, so the string is built with an explicit length: 3 +
    // 1 + 6 + 1 + 4.
    const std::string body("<a>\0binary\xff</a>", 15);

    Net::HttpWebRequest request(Url("/ctl"));
    request.Method("POST");
    request.ContentType("text/xml; charset=\"utf-8\"");
    request.UserAgent("hub-test/1.0");
    request.AddHeader("SOAPACTION", "\"urn:x#Add\"");
    request.AddHeader("X-Empty", "");
    request.KeepAlive(false);
    request.SetRequestContent(body);
    // Setting the content also sets ContentLength and the Content-Length header, here 15.
    EXPECT_EQ(15, request.ContentLength());
    EXPECT_EQ("15", request.GetHeader("Content-Length"));
    EXPECT_EQ("hub-test/1.0", request.UserAgent());
    EXPECT_EQ("done", request.GetResponse().GetResponseString());

    const auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    const ReceivedRequest& received = requests[0];
    EXPECT_EQ("POST", received.method);
    EXPECT_EQ("/ctl", received.target);
    EXPECT_EQ(body, received.body);
    // Accept and Host are sent though the test never sets them. Host carries the address and port
    // of the URL.
    EXPECT_EQ("*/*", received.headers.at("accept"));
    EXPECT_EQ("127.0.0.1:" + std::to_string(server.Port()), received.headers.at("host"));
    EXPECT_EQ("text/xml; charset=\"utf-8\"", received.headers.at("content-type"));
    EXPECT_EQ("hub-test/1.0", received.headers.at("user-agent"));
    EXPECT_EQ("\"urn:x#Add\"", received.headers.at("soapaction"));
    EXPECT_EQ("close", received.headers.at("connection"));
    EXPECT_EQ("15", received.headers.at("content-length"));
    // A header added with an empty value is not sent.
    EXPECT_EQ(0u, received.headers.count("x-empty"));
}

TEST_F(HttpWebRequestTest, GetWithoutBodySendsNone)
{
    server.Route("/q?x=1", CannedReply::Ok("answer"));
    // The fragment is dropped from the target and the query is kept, so the route "/q?x=1"
    // matches.
    Net::HttpWebRequest request(Url("/q?x=1#frag"));
    EXPECT_EQ("answer", request.GetResponse().GetResponseString());
    const auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET", requests[0].method);
    EXPECT_EQ("", requests[0].body);
    // A GET without a body sends no Content-Length.
    EXPECT_EQ(0u, requests[0].headers.count("content-length"));
}

TEST_F(HttpWebRequestTest, HeaderLinesCannotBeForged)
{
    Net::HttpWebRequest request(Url("/"));
    // A CR or LF in a header name or value throws at once, and the rejected header is not stored.
    EXPECT_THROW(request.AddHeader("x-a", "1\r\nX-Forged: 2"), ArgumentException);
    EXPECT_THROW(request.AddHeader("x-a\nX-Forged", "2"), ArgumentException);
    EXPECT_THROW(request.UserAgent("agent\n"), ArgumentException);
    EXPECT_EQ("", request.GetHeader("x-a"));

    // An empty method, a method holding CRLF and one holding a space are caught only when the
    // request is sent, as WebException, and none of them reaches the server.
    for (const char* method : {"", "GET / HTTP/1.1\r\nX-Forged: 1\r\n\r\nGET", "PO ST"}) {
        Net::HttpWebRequest forged(Url("/"));
        forged.Method(method);
        EXPECT_THROW(forged.GetResponse(), WebException) << method;
    }
    EXPECT_TRUE(server.Requests().empty());
}

// A POST or PUT announces its empty body; a GET announces none (see GetWithoutBodySendsNone).
TEST_F(HttpWebRequestTest, EmptyPostSaysItsLengthIsZero)
{
    server.Route("/empty", CannedReply::Ok("ok"));
    for (const char* method : {"POST", "PUT"}) {
        Net::HttpWebRequest request(Url("/empty"));
        request.Method(method);
        EXPECT_EQ("ok", request.GetResponse().GetResponseString());
    }
    const auto requests = server.Requests();
    ASSERT_EQ(2u, requests.size());
    // Empty POST and PUT bodies are announced as Content-Length 0.
    for (const auto& received : requests) EXPECT_EQ("0", received.headers.at("content-length")) << received.method;
}

TEST_F(HttpWebRequestTest, TransferFailuresCarryTheLibraryText)
{
    CannedReply slow = CannedReply::Ok("late");
    // The delay of 5000 ms is far beyond the 200 ms time-out set for this case.
    slow.delay = std::chrono::milliseconds(5000);
    server.Route("/slow", slow);
    CannedReply cut = CannedReply::Ok(std::string(1000, 'x'));
    // Only 10 of the 1000 body bytes are sent, so the reply is cut short.
    cut.sentBytes = 10;
    server.Route("/cut", cut);

    struct Case {
        std::string url;
        long timeout;
        const char* text;
    };
    const Case cases[] = {
        {Url("/slow"), 200, "timed out"},
        {Url("/cut"), 0, "transfer closed"},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 0, "Failed to connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Net::HttpWebRequest request(c.url);
        request.Timeout(c.timeout);
        const WebException e = FailureOf(request);
        EXPECT_NE(std::string::npos, e.Message().find(c.text)) << e.Message();
        // Transfer failures carry status code 0, just as parse failures do.
        EXPECT_EQ(0, e.StatusCode());
    }
}

// Replies framed by chunks or by the end of the connection, as servers other than
// ours send them.
TEST_F(HttpWebRequestTest, ReadsChunkedRepliesAndRepliesEndingAtClose)
{
    struct Case {
        const char* target;
        const char* raw;
        const char* body;
        const char* contentType;
    };
    // Raw replies are sent byte for byte, without the server's own framing. One is chunked with an
    // extension and a trailer, one ends when the server closes the connection, and one has an
    // empty body that also ends at close.
    const Case cases[] = {
        {"/chunked", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "4\r\n<a/>\r\n6;name=x\r\n<b></b\r\n1\r\n>\r\n0\r\nX-Trailer: 1\r\n\r\n",
         "<a/><b></b>", "text/xml"},
        {"/close", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the server hangs up", "until the server hangs up",
         "text/plain"},
        {"/close-empty", "HTTP/1.1 200 OK\r\n\r\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        CannedReply reply;
        reply.raw = c.raw;
        server.Route(c.target, reply);
        Net::HttpWebRequest request(Url(c.target));
        const Net::WebResponse response = request.GetResponse();
        EXPECT_EQ(200, response.StatusCode());
        EXPECT_EQ(c.body, response.GetResponseString());
        EXPECT_EQ(c.contentType, response.ContentType());
    }
}

TEST_F(HttpWebRequestTest, MalformedAndCutRepliesAreTransferFailures)
{
    struct Case {
        const char* target;
        const char* raw;
        const char* text;
    };
    // Each raw reply is broken in one way. The request must turn it into a WebException with the
    // listed fragment and status 0.
    const Case cases[] = {
        {"/garbage", "garbage\r\n\r\n", "bad status line"},
        {"/bad-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "bad chunk size"},
        {"/cut-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort", "transfer closed"},
        {"/cut-head", "HTTP/1.1 200 OK\r\nContent-", "Connection closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        CannedReply reply;
        reply.raw = c.raw;
        server.Route(c.target, reply);
        Net::HttpWebRequest request(Url(c.target));
        const WebException e = FailureOf(request);
        EXPECT_NE(std::string::npos, e.Message().find(c.text)) << e.Message();
        EXPECT_EQ(0, e.StatusCode());
    }
}

// Each relative location counts from the URI that gave it, not from the first one.
TEST_F(HttpWebRequestTest, FollowsAChainOfRelativeLocations)
{
    const std::string authority = "127.0.0.1:" + std::to_string(server.Port());
    // Each step resolves against the URI that produced it. "next?step=2" from /a/b/start gives
    // /a/b/next?step=2, and "../c/./d" from there gives /a/c/d. The network-path form gives /e/f
    // with the fragment dropped, "?last" gives /e/f?last, and "/final" ends the chain. Every hop
    // must also keep the same Host.
    server.Route("/a/b/start", CannedReply::Redirect(301, "next?step=2"));
    server.Route("/a/b/next?step=2", CannedReply::Redirect(302, "../c/./d"));
    server.Route("/a/c/d", CannedReply::Redirect(307, "//" + authority + "/e/f#ignored"));
    server.Route("/e/f", CannedReply::Redirect(308, "?last"));
    server.Route("/e/f?last", CannedReply::Redirect(303, "/final"));
    server.Route("/final", CannedReply::Ok("arrived"));

    Net::HttpWebRequest request(Url("/a/b/start"));
    EXPECT_EQ("arrived", request.GetResponse().GetResponseString());

    std::vector<std::string> targets;
    for (const auto& received : server.Requests()) {
        targets.push_back(received.target);
        EXPECT_EQ(authority, received.headers.at("host"));
    }
    const std::vector<std::string> expected = {"/a/b/start", "/a/b/next?step=2", "/a/c/d", "/e/f", "/e/f?last", "/final"};
    EXPECT_EQ(expected, targets);
}

// 303, and a POST answered by 301 or 302, come back as a GET without body; 307 and 308
// repeat the request as it was.
TEST_F(HttpWebRequestTest, RedirectsDecideMethodAndBody)
{
    struct Case {
        int status;
        const char* method;
        const char* followedMethod;
        bool bodyKept;
    };
    const Case cases[] = {
        {303, "POST", "GET", false}, {303, "PUT", "GET", false}, {302, "POST", "GET", false},
        {301, "POST", "GET", false}, {301, "PUT", "PUT", true},   {307, "POST", "POST", true},
        {308, "POST", "POST", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
        // Each case gets its own server, so its log holds exactly the two requests of one
        // redirect.
        LoopbackHttpServer local;
        local.Route("/submit", CannedReply::Redirect(c.status, "/result"));
        local.Route("/result", CannedReply::Ok("stored"));
        Net::HttpWebRequest request(local.BaseUrl() + "/submit");
        request.Method(c.method);
        request.ContentType("text/xml");
        request.SetRequestContent("<form/>");
        EXPECT_EQ("stored", request.GetResponse().GetResponseString());

        const auto requests = local.Requests();
        ASSERT_EQ(2u, requests.size());
        EXPECT_EQ(c.method, requests[0].method);
        EXPECT_EQ("<form/>", requests[0].body);
        const ReceivedRequest& followed = requests[1];
        EXPECT_EQ(c.followedMethod, followed.method);
        EXPECT_EQ(c.bodyKept ? "<form/>" : "", followed.body);
        // When the body is dropped, its Content-Length and Content-Type go with it. A 301 keeps a
        // PUT as it was but turns a POST into a GET.
        EXPECT_EQ(c.bodyKept ? 1u : 0u, followed.headers.count("content-length"));
        EXPECT_EQ(c.bodyKept ? 1u : 0u, followed.headers.count("content-type"));
    }
}

// The time-out bounds the whole transfer: hops that are each quick enough still fail
// together (a time-out restarted on each hop would let all three through).
TEST_F(HttpWebRequestTest, TimeoutCoversEveryRedirect)
{
    // Each hop waits 300 ms, under the 700 ms limit, but three hops take 900 ms together. The
    // limit expires at 700 ms, during the third wait, so /slow3x is never requested.
    for (const char* hop : {"/slow1", "/slow2", "/slow3"}) {
        CannedReply redirect = CannedReply::Redirect(302, std::string(hop) + "x");
        redirect.delay = std::chrono::milliseconds(300);
        server.Route(hop, redirect);
    }
    server.Route("/slow1x", CannedReply::Redirect(302, "/slow2"));
    server.Route("/slow2x", CannedReply::Redirect(302, "/slow3"));
    server.Route("/slow3x", CannedReply::Ok("too late"));

    Net::HttpWebRequest request(Url("/slow1"));
    request.Timeout(700);
    const WebException e = FailureOf(request);
    // The message states the configured limit in milliseconds.
    EXPECT_NE(std::string::npos, e.Message().find("timed out after 700 milliseconds")) << e.Message();
    EXPECT_EQ(0, server.CountRequests("/slow3x"));
}

TEST_F(HttpWebRequestTest, ReachesAnIpv6Literal)
{
    std::unique_ptr<LoopbackHttpServer> v6;
    try {
        // Binding ::1 throws where the host has no IPv6 loopback, and the test is then skipped.
        v6.reset(new LoopbackHttpServer(LoopbackHttpServer::Limits(), nullptr, "::1"));
    } catch (const boost::system::system_error& e) {
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    v6->Route("/six?x=1", CannedReply::Ok("over IPv6"));
    const std::string url = "http://[::1]:" + std::to_string(v6->Port()) + "/six?x=1";
    // BaseUrl puts the IPv6 address in brackets, as in the URL built by hand.
    ASSERT_EQ(url, v6->BaseUrl() + "/six?x=1");
    Net::HttpWebRequest request(url);
    EXPECT_EQ("over IPv6", request.GetResponse().GetResponseString());
    const auto requests = v6->Requests();
    ASSERT_EQ(1u, requests.size());
    // The Host header keeps the brackets around the address.
    EXPECT_EQ("[::1]:" + std::to_string(v6->Port()), requests[0].headers.at("host"));
}

TEST(WebResponseTest, StatusDescriptions)
{
    // Only some codes have a description. 0, 201, 418 and 500 give an empty string.
    const std::pair<int, const char*> cases[] = {
        {0, ""}, {200, "OK"}, {201, ""}, {401, "Unauthorized"}, {407, "Proxy Authentication Required"},
        {413, "Request Entity Too Large"}, {414, "Request-URI Too Long"}, {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"}, {418, ""}, {500, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, Net::WebResponse::GetStatusDescription(c.first)) << c.first;
}
}
