// A live AppServer on 127.0.0.1 with the real REST service and accounts behind it,
// and a small service loop in place of the host's.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/filesystem/operations.hpp>

#include "common/CommandRunner.h"
#include "common/Exception.h"
#include "common/xml/Xml.h"
#include "dwserver/host/EventLoop.h"
#include "dwserver/host/IRestGateway.h"
#include "dwserver/http/AppServer.h"
#include "dwserver/http/AuthService.h"
#include "dwserver/http/Base64.h"
#include "dwserver/http/RestService.h"
#include "tests/http/HttpTestSupport.h"
#include "tests/support/TestEnvironment.h"

using TestClient::Body;
using TestClient::StatusLine;

namespace {
// Handler for the test routes. It counts every call so a test can show a request never reached the
// service loop. It throws for test/throw so the error path runs, and returns false for any other
// command.
class LiveCommands : public INotifyRestCommand {
public:
    bool OnRestCommand(const std::string& command, ParameterMap& parameters, Method method,
                       std::ostream& output) override
    {
        ++calls;
        if (iequals(command, "test/throw")) throw InvalidOperationException("Boom.");
        return false;
    }
    // Atomic because OnRestCommand runs on LoopGateway's loop thread while the test thread reads
    // the count.
    std::atomic<int> calls{0};
};

// Installed by FailureOnTheHttpThreadIsA500, so the log copy that runs before a log page is served
// throws on the HTTP thread instead of running a command.
class ThrowingRunner : public ICommandRunner {
public:
    int Run(const Command&, std::string*) override { throw std::runtime_error("no shell here"); }
};

// Only the blank line that closes the head is appended, so each header in extraHeaders must end in
// CRLF. For example, Get("/x", "A: b\r\n") gives "GET /x HTTP/1.0\r\nA: b\r\n\r\n".
std::string Get(const std::string& target, const std::string& extraHeaders = "")
{
    return "GET " + target + " HTTP/1.0\r\n" + extraHeaders + "\r\n";
}

// Encodes the whole user:password pair with Base64, as Basic authentication sends it, and ends the
// header line with CRLF.
std::string BasicHeader(const std::string& credentials)
{
    return "Authorization: Basic " + Base64::Encode(credentials) + "\r\n";
}

// How a client that sends a byte at a time fared.
struct Dribble {
    bool closed = false;  // the server closed the connection
    std::string reply;    // what it sent before
    // Measured from just after connect until the send loop stopped, so the connect time is not
    // counted.
    std::chrono::steady_clock::duration took{};
};

// Connects, sends atOnce, then one byte of dribbled every interval until the server
// closes the connection or the bytes run out.
Dribble DribbleUntilClosed(unsigned short port, const std::string& atOnce, const std::string& dribbled,
                           std::chrono::milliseconds interval)
{
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    const auto start = std::chrono::steady_clock::now();
    Dribble result;
    boost::system::error_code ec;
    // Writes take an error_code instead of throwing. A failed first write leaves ec set, and the
    // dribble loop then never starts.
    if (!atOnce.empty()) boost::asio::write(socket, boost::asio::buffer(atOnce), ec);
    for (std::size_t i = 0; i < dribbled.size() && !ec && !result.closed; ++i) {
        boost::asio::write(socket, boost::asio::buffer(&dribbled[i], 1), ec);
        // After each byte, waits up to interval for data or a close. A time-out or poll error just
        // goes on to the next byte, so interval also sets the pace: 400 bytes at 10 ms take about
        // 4 s.
        pollfd readable{socket.native_handle(), POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(interval.count())) <= 0) continue;
        char buffer[512];
        // On a readable socket this returns either reply bytes or sets ec to eof when the server
        // has closed; a set ec ends the loop.
        const std::size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
        result.reply.append(buffer, n);
    }
    // Only these three errors count as the server closing. If the bytes ran out first, ec stays
    // clear and closed is false.
    result.closed = ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset ||
                    ec == boost::asio::error::broken_pipe;
    result.took = std::chrono::steady_clock::now() - start;
    return result;
}

// A connection to the server from the given loopback address.
std::unique_ptr<boost::asio::ip::tcp::socket> Connect(boost::asio::io_context& io, unsigned short port,
                                                     const std::string& from)
{
    using boost::asio::ip::tcp;
    auto socket = std::make_unique<tcp::socket>(io);
    socket->open(tcp::v4());
    socket->bind(tcp::endpoint(boost::asio::ip::make_address(from), 0));
    socket->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    return socket;
}

// The status of a GET once the server has noticed closed connections (it learns of
// them only when it next reads).
std::string StatusLineOnceFree(unsigned short port, const std::string& from)
{
    std::string status;
    // Tries up to 100 times, 50 ms apart (about 5 s), so a slot freed by a client's close is found
    // once the server reads that close. Returns the last status seen, so a slot that never frees
    // shows up as the 503 in the caller's check.
    for (int attempt = 0; attempt < 100 && status != "HTTP/1.0 200 OK"; ++attempt) {
        status = StatusLine(TestClient::Exchange(port, Get("/test/echo"), from));
        if (status != "HTTP/1.0 200 OK") std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
}

// The service loop's part: runs the REST service on a thread of its own, as the
// host's loop does, and answers through the completion.
class LoopGateway : public IRestGateway {
public:
    // Members are built in declaration order (rest_, loop_, thread_), so loop_ exists before the
    // thread starts calling RunOne. The thread ends when RunOne returns false.
    explicit LoopGateway(RestService& rest) : rest_(rest), thread_([this] { while (loop_.RunOne()) {} }) {}
    ~LoopGateway() override
    {
        // The loop is closed before the join so the thread can leave its RunOne loop; the
        // destructor does not return while a posted request could still use rest_.
        loop_.Close();
        thread_.join();
    }

    void PostRequest(RestCall call, RestCompletion done) override
    {
        // call and done are captured by value because PostRequest returns before the loop runs the
        // task. OnRequest then runs on the loop thread, and done receives handled together with
        // the content type and body.
        loop_.Post([this, call, done] {
            RestAnswer answer;
            answer.handled =
                rest_.OnRequest(call.method, call.uri, call.content, call.credentials, answer.contentType, answer.body);
            done(answer);
        });
    }

private:
    RestService& rest_;
    EventLoop loop_;
    std::thread thread_;
};

class LiveServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // wwwroot is the content root: a home page and a page one directory down. secret.txt sits
        // beside wwwroot, outside the root, so a path that climbs out has a real file to reach.
        boost::filesystem::create_directories("wwwroot/sub");
        TestEnvironment::WriteText("wwwroot/index.html", "<p>home</p>");
        TestEnvironment::WriteText("wwwroot/sub/page.html", "page");
        TestEnvironment::WriteText("secret.txt", "outside the root");

        // The services are added to the host before they are initialised. The accounts give
        // admin/pw the Admin role and guest/gpw the Guest role.
        host.Add(rest);
        host.Add(auth);
        host.Add(std::make_shared<NullRulesService>());
        ParameterMap parameters;
        rest->Initialize(parameters);
        auth->Initialize(parameters);
        Xml::XmlDocument settings;
        settings.LoadXml("<Settings><Accounts><Account User=\"admin\" Password=\"pw\" Role=\"Admin\" />"
                         "<Account User=\"guest\" Password=\"gpw\" Role=\"Guest\" /></Accounts></Settings>");
        auth->Load(settings);
        // Three routes: test/echo for GET, test/throw for GET, and test/admin for POST, whose last
        // argument is true. The tests below expect that route to need administrator credentials.
        rest->AddCommand(&commands, "test/echo", "*", INotifyRestCommand::Get, false);
        rest->AddCommand(&commands, "test/throw", "", INotifyRestCommand::Get, false);
        rest->AddCommand(&commands, "test/admin", "", INotifyRestCommand::Post, true);
    }

    // Port "0" lets the system choose a free port. Port() reports the bound one before Run starts
    // on its own thread, so tests know where to connect.
    void Start(const http::server::server_options& options = http::server::server_options())
    {
        server = std::make_unique<AppServer>(host, gateway, "127.0.0.1", "0", "wwwroot", options);
        port = static_cast<unsigned short>(std::stoi(server->Port()));
        httpThread = std::thread([this] { server->Run(); });
    }

    void TearDown() override
    {
        // Stop comes before the join, because Run would otherwise keep the thread alive. The
        // shared recorder is reinstalled because some tests install their own command runner.
        if (server) server->Stop();
        if (httpThread.joinable()) httpThread.join();
        CommandRunner::Install(TestEnvironment::Recorder());
    }

    std::string Exchange(const std::string& request) { return TestClient::Exchange(port, request); }

    // Order matters: rest is built from host, and gateway holds *rest and starts its thread at
    // once. Members are destroyed in reverse order, so server goes before gateway, and the loop
    // outlives the HTTP server.
    FakeHost host;
    std::shared_ptr<RestService> rest = std::make_shared<RestService>(host);
    LoopGateway gateway{*rest};
    std::shared_ptr<AuthService> auth = std::make_shared<AuthService>(host);
    LiveCommands commands;
    std::unique_ptr<AppServer> server;
    unsigned short port = 0;
    std::thread httpThread;
};
}

// Content-Length 35 is the echoed body exactly: 34 characters of JSON plus the newline.
TEST_F(LiveServerTest, RestRequestIsAnsweredFromTheServiceLoopAsHttp10)
{
    Start();
    // A nonzero port shows Port() gave the bound port rather than the "0" that was asked for.
    EXPECT_NE(0, port);
    // An HTTP/1.1 request still gets an HTTP/1.0 reply and a closed connection.
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Length: 35\r\nContent-Type: application/json\r\n\r\n"
              "{ \"a\": 1, \"command\": \"test/echo\" }\n",
              Exchange("GET /test/echo?a=1 HTTP/1.1\r\nHost: hub\r\n\r\n"));
}

// Each row pairs a bad request with its expected status and a piece of its body. A handler that
// throws or a malformed query still gives 200 with an error in the JSON. Broken HTTP, escapes, a
// path out of the root and oversized heads or bodies get 400 from the server.
TEST_F(LiveServerTest, BadRequestsGetErrorRepliesAndServingGoesOn)
{
    Start();
    struct Row {
        const char* name;
        std::string request;
        std::string status;
        std::string inBody;
    };
    const std::vector<Row> rows = {
        {"handler throws", Get("/test/throw"), "HTTP/1.0 200 OK", "\"error\": \"Boom.\""},
        {"malformed query", Get("/test/echo?x"), "HTTP/1.0 200 OK", "\"error\": \"Value is invalid.\""},
        {"bad escape", Get("/%"), "HTTP/1.0 400 Bad Request", "<h1>400 Bad Request</h1>"},
        {"climbing out of the root", Get("/sub/../../secret.txt"), "HTTP/1.0 400 Bad Request", ""},
        {"not HTTP", "GARBAGE\r\n\r\n", "HTTP/1.0 400 Bad Request", ""},
        {"head too large", Get("/test/echo", "X-Fill: " + std::string(9000, 'a') + "\r\n"),
         "HTTP/1.0 400 Bad Request", ""},
        {"body too large", "POST /test/echo HTTP/1.0\r\nContent-Length: 2000000\r\n\r\nabc",
         "HTTP/1.0 400 Bad Request", ""},
        {"no such command or file", Get("/nothing"), "HTTP/1.0 404 Not Found", ""},
    };
    for (const Row& row : rows) {
        const std::string reply = Exchange(row.request);
        EXPECT_EQ(row.status, StatusLine(reply)) << row.name;
        // find("") returns 0, so rows with an empty inBody check only the status.
        EXPECT_NE(std::string::npos, Body(reply).find(row.inBody)) << row.name << ": " << reply;
    }
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLine(Exchange(Get("/test/echo"))));
}

TEST_F(LiveServerTest, FailureOnTheHttpThreadIsA500)
{
    Start();
    CommandRunner::Install(std::make_shared<ThrowingRunner>());
    // The runner throws while the log is being copied on the HTTP thread; the request must end in
    // a 500, and the next request is still served.
    EXPECT_EQ("HTTP/1.0 500 Internal Server Error", StatusLine(Exchange(Get("/kitserver.log", BasicHeader("admin:pw")))));
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLine(Exchange(Get("/test/echo"))));
}

TEST_F(LiveServerTest, LogPagesAreRefreshedBeforeTheyAreServed)
{
    Start();
    // The recorder reports success without copying anything. So the copy command is recorded, but
    // no file appears, and the page is a 404.
    TestEnvironment::Recorder()->SetResult(0, "");
    const std::string kitserver = Exchange(Get("/kitserver.log", BasicHeader("admin:pw")));
    const std::vector<std::string> commandsRun = TestEnvironment::Recorder()->Commands();
    ASSERT_EQ(1u, commandsRun.size());
    EXPECT_EQ("sudo -n cp /var/log/upstart/kitserver.log wwwroot/kitserver.log", commandsRun[0]);
    EXPECT_EQ("HTTP/1.0 404 Not Found", StatusLine(kitserver));  // nothing was really copied

    // Unlike kitserver.log, no command is recorded for dwserver.log: the server writes that file
    // into wwwroot itself, so it exists and is served as plain text.
    const std::string dwserver = Exchange(Get("/dwserver.log", BasicHeader("admin:pw")));
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLine(dwserver));
    EXPECT_NE(std::string::npos, dwserver.find("Content-Type: text/plain\r\n"));
    EXPECT_TRUE(boost::filesystem::exists("wwwroot/dwserver.log"));
}

// Letter-case variants, escapes, query strings, a doubled slash, a wrong password and a guest's
// POST all get 401, and none of them copies or writes a log. With administrator credentials,
// KITSERVER.LOG is copied and DwServer.log is written, yet both answer 404. A guest's GET of
// dwserver.log is written and served.
TEST_F(LiveServerTest, LogFilesArePreparedOnlyForCredentialsThatPassed)
{
    Start();
    const std::string admin = BasicHeader("admin:pw");
    struct Row {
        std::string request;
        std::string status;
        bool copied;  // the copy command ran
        bool dumped;  // the hub's log was written into the content root
    };
    const std::vector<Row> rows = {
        {Get("/KITSERVER.LOG"), "401", false, false},
        {Get("/KitServer.log?x=1"), "401", false, false},
        {Get("/%4Bitserver.log"), "401", false, false},
        {Get("/kitserver.log", BasicHeader("guest:wrong")), "401", false, false},
        {Get("/DwServer.log"), "401", false, false},
        {Get("/DWSERVER.LOG"), "401", false, false},
        {Get("//dwserver.LOG"), "401", false, false},
        {"POST /dwserver.log HTTP/1.0\r\n" + BasicHeader("guest:gpw") + "\r\n", "401", false, false},
        {Get("/KITSERVER.LOG", admin), "404", true, false},
        {Get("/DwServer.log", admin), "404", false, true},
        {Get("/dwserver.log", BasicHeader("guest:gpw")), "200", false, true},
    };
    for (const Row& row : rows) {
        // A fresh recorder and a removed log for each row, so the copied and dumped flags reflect
        // only that row's request.
        auto recorder = std::make_shared<RecordingCommandRunner>();
        CommandRunner::Install(recorder);
        boost::filesystem::remove("wwwroot/dwserver.log");
        const std::string reply = Exchange(row.request);
        // The first 12 characters are "HTTP/1.0 " plus the three-digit code, so the reason phrase
        // is not compared.
        EXPECT_EQ("HTTP/1.0 " + row.status, StatusLine(reply).substr(0, 12)) << row.request;
        EXPECT_EQ(row.copied ? 1u : 0u, recorder->Commands().size()) << row.request;
        EXPECT_EQ(row.dumped, boost::filesystem::exists("wwwroot/dwserver.log")) << row.request;
    }
}

// Unknown paths and wrong methods all get the same stock 404 page, byte for byte. A calls count of
// 0 shows none of them reached LiveCommands.
TEST_F(LiveServerTest, UnknownPathsAndOtherMethodsGetTheStock404)
{
    Start();
    const std::vector<std::string> requests = {
        Get("/nothing"),
        Get("/zevra/nothing?device=1A2B3C"),
        Get("/test/admin"),  // registered for POST only
        "POST /test/echo HTTP/1.0\r\n\r\n",  // registered for GET only
        "PUT /test/echo HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}",
        "DELETE /test/echo?a=1 HTTP/1.0\r\n\r\n",
        "HEAD /test/echo HTTP/1.0\r\n\r\n",
        Get("/nothing.html"),
    };
    // Content-Length is worked out from this body, so the whole head is compared exactly.
    const std::string body = "<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>";
    for (const std::string& request : requests) {
        EXPECT_EQ("HTTP/1.0 404 Not Found\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nContent-Type: text/html\r\n\r\n" + body,
                  Exchange(request))
            << request;
    }
    EXPECT_EQ(0, commands.calls);
}

TEST_F(LiveServerTest, ProtectedPagesNeedCredentialsHoweverSpelled)
{
    Start();
    struct Row {
        std::string request;
        std::string status;
    };
    const std::string admin = "Authorization: admin:pw\r\n";
    const std::string guest = "Authorization: guest:gpw\r\n";
    const std::vector<Row> rows = {
        {Get("/"), "401"},
        {Get("/", admin), "200"},
        {Get("/index.html", BasicHeader("admin:pw")), "200"},
        {Get("/index.html", BasicHeader("guest:gpw")), "200"},
        {Get("/index.html", guest), "200"},
        {Get("/index.html", "Authorization: ADMIN:pw\r\n"), "200"},
        {Get("/index.html", "Authorization: admin:PW\r\n"), "401"},
        {Get("/index.html", BasicHeader("guest:wrong")), "401"},
        {"POST /index.html HTTP/1.0\r\n" + guest + "\r\n", "401"},
        {"POST /index.html HTTP/1.0\r\n" + BasicHeader("admin:pw") + "\r\n", "200"},
        {Get("//index.html"), "401"},
        {Get("/./index.html"), "401"},
        {Get("/%69ndex.html"), "401"},
        {Get("/index%2Ehtml"), "401"},
        {Get("/index.html?x=1"), "401"},
        {Get("/sub/../index.html"), "400"},
        {Get("/index.html%00.txt"), "400"},
        {Get("/dwserver.log?x"), "401"},
        {Get("/sub/page.html?v=1"), "200"},
    };
    for (const Row& row : rows) {
        const std::string reply = Exchange(row.request);
        EXPECT_EQ("HTTP/1.0 " + row.status, StatusLine(reply).substr(0, 12)) << row.request;
        // Every 401 must carry the Basic challenge for the dwserver realm.
        if (row.status == "401") {
            EXPECT_NE(std::string::npos, reply.find("\r\nWWW-Authenticate: Basic realm=\"dwserver\"\r\n"))
                << row.request;
        }
        // Requests for /index.html that pass must serve the file's own content.
        if (row.status == "200" && row.request.find("index") != std::string::npos) {
            EXPECT_EQ("<p>home</p>", Body(reply)) << row.request;
        }
    }
}

// An administrator's command is refused on the HTTP thread with 401, as a protected
// page is, before it reaches the service loop.
TEST_F(LiveServerTest, AdminCommandSeesTheRequestsCredentials)
{
    Start();
    // Three sets of credentials that must all fail: no header, the guest's, and the
    // administrator's name with a wrong password.
    for (const std::string& header : {std::string(), BasicHeader("guest:gpw"), BasicHeader("admin:wrong")}) {
        const std::string denied = Exchange("POST /test/admin HTTP/1.0\r\n" + header + "\r\n");
        // A find result of 0 means the reply starts with the 401 status line.
        EXPECT_EQ(0u, denied.find("HTTP/1.0 401 Unauthorized\r\n")) << denied;
        EXPECT_NE(std::string::npos, denied.find("WWW-Authenticate: Basic")) << denied;
    }
    // Still zero calls, so the refusals happened before the service loop.
    EXPECT_EQ(0, commands.calls);
    const std::string allowed = Exchange("POST /test/admin HTTP/1.0\r\n" + BasicHeader("admin:pw") + "\r\n");
    EXPECT_EQ("{ \"command\": \"test/admin\" }\n", Body(allowed));
    EXPECT_EQ(1, commands.calls);
}

// With a 200 ms deadline, a client that sends nothing, or half a request line, is closed with no
// reply at all. A normal request afterwards is still served.
TEST_F(LiveServerTest, SilentClientIsClosedAtTheDeadline)
{
    http::server::server_options options;
    options.request_deadline = std::chrono::milliseconds(200);
    Start(options);
    EXPECT_TRUE(TestClient::ClosedWithoutReply(port, ""));
    EXPECT_TRUE(TestClient::ClosedWithoutReply(port, "GET /test/echo HT"));
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLine(Exchange(Get("/test/echo"))));
}

TEST_F(LiveServerTest, DribblingClientIsClosedAtTheDeadlineThoughNeverIdle)
{
    http::server::server_options options;
    options.request_deadline = std::chrono::milliseconds(300);
    Start(options);
    struct Row {
        const char* name;
        std::string atOnce;
        std::string dribbled;
    };
    const std::vector<Row> rows = {
        {"head", "", "GET /test/echo HTTP/1.0\r\nX-Slow: " + std::string(400, 'a')},
        {"body", "POST /test/echo HTTP/1.0\r\nContent-Length: 400\r\n\r\n", std::string(400, 'b')},
    };
    for (const Row& row : rows) {
        // A byte every 10 ms would keep an idle time-out of 300 ms from ever firing,
        // and would take 4 s to finish.
        const Dribble result = DribbleUntilClosed(port, row.atOnce, row.dribbled, std::chrono::milliseconds(10));
        // An empty reply, at least 250 ms (the 300 ms deadline less some slack) and under 3000 ms
        // (below the 4 s a full dribble takes) show that the deadline closed the connection.
        EXPECT_TRUE(result.closed) << row.name;
        EXPECT_TRUE(result.reply.empty()) << row.name << ": " << result.reply;
        EXPECT_GE(result.took, std::chrono::milliseconds(250)) << row.name;
        EXPECT_LT(result.took, std::chrono::milliseconds(3000)) << row.name;
    }
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLine(Exchange(Get("/test/echo"))));
}

TEST_F(LiveServerTest, ConnectionsBeyondTheCapAreTurnedAway)
{
    http::server::server_options options;
    options.max_connections = 2;
    options.slots_kept_from_one_address = 0;
    Start(options);
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> idle;
    boost::asio::io_context io;
    for (int i = 0; i < 2; ++i) idle.push_back(Connect(io, port, "127.0.0.1"));
    EXPECT_EQ("HTTP/1.0 503 Service Unavailable", StatusLine(Exchange(Get("/test/echo"))));
    EXPECT_EQ("HTTP/1.0 503 Service Unavailable", StatusLine(TestClient::Exchange(port, Get("/test/echo"), "127.0.0.2")));

    idle.clear();
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLineOnceFree(port, "127.0.0.1"));
}

TEST_F(LiveServerTest, OneAddressCannotTakeEverySlot)
{
    http::server::server_options options;
    options.max_connections = 4;
    options.slots_kept_from_one_address = 1;
    Start(options);
    // Slow clients from one address try to hold every slot; the last is refused.
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> slow;
    // Each connection sends an unfinished request line with no blank line after it, so it stays
    // mid-request and holds its slot.
    for (std::size_t i = 0; i < options.max_connections; ++i) {
        slow.push_back(Connect(io, port, "127.0.0.1"));
        boost::system::error_code ignored;
        boost::asio::write(*slow.back(), boost::asio::buffer(std::string("GET /test/echo HTTP/1.0\r\n")), ignored);
    }
    EXPECT_EQ("HTTP/1.0 503 Service Unavailable", StatusLine(Exchange(Get("/test/echo"))));
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLine(TestClient::Exchange(port, Get("/test/echo"), "127.0.0.2")));

    slow.erase(slow.begin());
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLineOnceFree(port, "127.0.0.1"));
}

// Stop is called from the test thread while a connection is open; Run must still return, or the
// join would hang. A second Stop after the end must neither throw nor hang.
TEST_F(LiveServerTest, StopFromAnotherThreadEndsRunWithConnectionsOpen)
{
    Start();
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    tcp::socket idle(io);
    idle.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    server->Stop();
    httpThread.join();
    server->Stop();  // a second stop after the end is harmless
}

TEST_F(LiveServerTest, TerminationSignalStopsOnlyTheServer)
{
    // Safe only because the server's signal set is registered while it runs.
    Start();
    // The join returning shows that Run ended on the signal. Reaching SUCCEED shows the signal did
    // not end the process.
    std::raise(SIGTERM);
    httpThread.join();
    SUCCEED() << "the process is still alive";
}

TEST_F(LiveServerTest, ListenerPollingIsNotLogged)
{
    // Registered here, before Start, so the route exists when the first request arrives.
    rest->AddCommand(&commands, "zevra/listen", "channel", INotifyRestCommand::Get, false);
    Start();
    // Only log text written while log exists is captured, so only the two requests below are seen.
    // The channel=0 request must not appear in it, while channel=1 must.
    LogCapture log;
    Exchange(Get("/zevra/listen?channel=0"));
    Exchange(Get("/zevra/listen?channel=1"));
    const std::string text = log.Text();
    EXPECT_EQ(std::string::npos, text.find("GET /zevra/listen?channel=0"));
    EXPECT_NE(std::string::npos, text.find("GET /zevra/listen?channel=1"));
}
