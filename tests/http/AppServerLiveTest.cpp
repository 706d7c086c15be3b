// A live AppServer on 127.0.0.1 with the real REST service and accounts behind it,
// and a small service loop in place of the host's.
#include <gtest/gtest.h>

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
class LiveCommands : public INotifyRestCommand {
public:
    bool OnRestCommand(const std::string& command, ParameterMap& parameters, Method method,
                       std::ostream& output) override
    {
        ++calls;
        if (iequals(command, "test/throw")) throw InvalidOperationException("Boom.");
        return false;
    }
    std::atomic<int> calls{0};
};

class ThrowingRunner : public ICommandRunner {
public:
    int Run(const Command&, std::string*) override { throw std::runtime_error("no shell here"); }
};

std::string Get(const std::string& target, const std::string& extraHeaders = "")
{
    return "GET " + target + " HTTP/1.0\r\n" + extraHeaders + "\r\n";
}

std::string BasicHeader(const std::string& credentials)
{
    return "Authorization: Basic " + Base64::Encode(credentials) + "\r\n";
}

// The service loop's part: runs the REST service on a thread of its own, as the
// host's loop does, and answers through the completion.
class LoopGateway : public IRestGateway {
public:
    explicit LoopGateway(RestService& rest) : rest_(rest), thread_([this] { while (loop_.RunOne()) {} }) {}
    ~LoopGateway() override
    {
        loop_.Close();
        thread_.join();
    }

    void PostRequest(RestCall call, RestCompletion done) override
    {
        loop_.Post([this, call, done] {
            RestAnswer answer;
            std::ostringstream body;
            answer.handled = rest_.OnRequest(call.method, call.uri, call.content, call.credentials, answer.contentType, body);
            answer.body = body.str();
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
        boost::filesystem::create_directories("wwwroot/sub");
        TestEnvironment::WriteText("wwwroot/index.html", "<p>home</p>");
        TestEnvironment::WriteText("wwwroot/sub/page.html", "page");
        TestEnvironment::WriteText("secret.txt", "outside the root");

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
        rest->AddCommand(&commands, "test/echo", "*", INotifyRestCommand::Get, false);
        rest->AddCommand(&commands, "test/throw", "", INotifyRestCommand::Get, false);
        rest->AddCommand(&commands, "test/admin", "", INotifyRestCommand::Post, true);
    }

    void Start(const http::server::server_options& options = http::server::server_options())
    {
        server = std::make_unique<AppServer>(host, gateway, "127.0.0.1", "0", "wwwroot", options);
        port = static_cast<unsigned short>(std::stoi(server->Port()));
        httpThread = std::thread([this] { server->Run(); });
    }

    void TearDown() override
    {
        if (server) server->Stop();
        if (httpThread.joinable()) httpThread.join();
        CommandRunner::Install(TestEnvironment::Recorder());
    }

    std::string Exchange(const std::string& request) { return TestClient::Exchange(port, request); }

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

TEST_F(LiveServerTest, RestRequestIsAnsweredFromTheServiceLoopAsHttp10)
{
    Start();
    EXPECT_NE(0, port);
    // An HTTP/1.1 request still gets an HTTP/1.0 reply and a closed connection.
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Length: 35\r\nContent-Type: application/json\r\n\r\n"
              "{ \"a\": 1, \"command\": \"test/echo\" }\n",
              Exchange("GET /test/echo?a=1 HTTP/1.1\r\nHost: hub\r\n\r\n"));
}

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
        EXPECT_NE(std::string::npos, Body(reply).find(row.inBody)) << row.name << ": " << reply;
    }
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLine(Exchange(Get("/test/echo"))));
}

TEST_F(LiveServerTest, FailureOnTheHttpThreadIsA500)
{
    Start();
    CommandRunner::Install(std::make_shared<ThrowingRunner>());
    EXPECT_EQ("HTTP/1.0 500 Internal Server Error", StatusLine(Exchange(Get("/kitserver.log", BasicHeader("admin:pw")))));
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLine(Exchange(Get("/test/echo"))));
}

TEST_F(LiveServerTest, LogPagesAreRefreshedBeforeTheyAreServed)
{
    Start();
    TestEnvironment::Recorder()->SetResult(0, "");
    const std::string kitserver = Exchange(Get("/kitserver.log", BasicHeader("admin:pw")));
    const std::vector<std::string> commandsRun = TestEnvironment::Recorder()->Commands();
    ASSERT_EQ(1u, commandsRun.size());
    EXPECT_EQ("sudo -n cp /var/log/upstart/kitserver.log wwwroot/kitserver.log", commandsRun[0]);
    EXPECT_EQ("HTTP/1.0 404 Not Found", StatusLine(kitserver));  // nothing was really copied

    const std::string dwserver = Exchange(Get("/dwserver.log", BasicHeader("admin:pw")));
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLine(dwserver));
    EXPECT_NE(std::string::npos, dwserver.find("Content-Type: text/plain\r\n"));
    EXPECT_TRUE(boost::filesystem::exists("wwwroot/dwserver.log"));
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
        if (row.status == "401") {
            EXPECT_NE(std::string::npos, reply.find("\r\nWWW-Authenticate: Basic realm=\"dwserver\"\r\n"))
                << row.request;
        }
        if (row.status == "200" && row.request.find("index") != std::string::npos) {
            EXPECT_EQ("<p>home</p>", Body(reply)) << row.request;
        }
    }
}

TEST_F(LiveServerTest, AdminCommandSeesTheRequestsCredentials)
{
    Start();
    const std::string denied = Exchange("POST /test/admin HTTP/1.0\r\n" + BasicHeader("guest:gpw") + "\r\n");
    EXPECT_NE(std::string::npos, Body(denied).find("\"error\": \"Access denied.\"")) << denied;
    EXPECT_EQ(0, commands.calls);
    const std::string allowed = Exchange("POST /test/admin HTTP/1.0\r\n" + BasicHeader("admin:pw") + "\r\n");
    EXPECT_EQ("{ \"command\": \"test/admin\" }\n", Body(allowed));
    EXPECT_EQ(1, commands.calls);
}

TEST_F(LiveServerTest, SilentClientIsClosedByTheReadTimeout)
{
    http::server::server_options options;
    options.read_timeout = std::chrono::milliseconds(200);
    Start(options);
    EXPECT_TRUE(TestClient::ClosedWithoutReply(port, ""));
    EXPECT_TRUE(TestClient::ClosedWithoutReply(port, "GET /test/echo HT"));
    EXPECT_EQ("HTTP/1.0 200 OK", StatusLine(Exchange(Get("/test/echo"))));
}

TEST_F(LiveServerTest, ConnectionsBeyondTheCapAreTurnedAway)
{
    http::server::server_options options;
    options.max_connections = 2;
    Start(options);
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    const tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
    std::vector<std::unique_ptr<tcp::socket>> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(std::make_unique<tcp::socket>(io));
        idle.back()->connect(endpoint);
    }
    EXPECT_EQ("HTTP/1.0 503 Service Unavailable", StatusLine(Exchange(Get("/test/echo"))));

    idle.clear();
    std::string status;
    for (int attempt = 0; attempt < 100 && status != "HTTP/1.0 200 OK"; ++attempt) {
        status = StatusLine(Exchange(Get("/test/echo")));
        if (status != "HTTP/1.0 200 OK") std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ("HTTP/1.0 200 OK", status);
}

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
    std::raise(SIGTERM);
    httpThread.join();
    SUCCEED() << "the process is still alive";
}

TEST_F(LiveServerTest, ListenerPollingIsNotLogged)
{
    rest->AddCommand(&commands, "zevra/listen", "channel", INotifyRestCommand::Get, false);
    Start();
    LogCapture log;
    Exchange(Get("/zevra/listen?channel=0"));
    Exchange(Get("/zevra/listen?channel=1"));
    const std::string text = log.Text();
    EXPECT_EQ(std::string::npos, text.find("GET /zevra/listen?channel=0"));
    EXPECT_NE(std::string::npos, text.find("GET /zevra/listen?channel=1"));
}
