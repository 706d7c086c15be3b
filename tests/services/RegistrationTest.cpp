/*
 * Tests Registration, which sends a report as an https GET in the background and logs how it ends.
 * It runs against a LoopbackHttpServer serving a self-signed certificate for 127.0.0.1.
 * RegistrationSendTest calls Registration directly, and ZevraRegistrationTest starts a ZevraHub
 * whose service reads FakeNetworkValues and reports them to the same server. LogLines catches the
 * log output, which tests read only after the report has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/net/HttpWebRequest.h"
#include "dwserver/services/Registration.h"
#include "tests/net/LoopbackHttpServer.h"
#include "tests/net/TestCertificate.h"
#include "tests/services/ZevraHub.h"

using namespace servicetest;

namespace {
// Log lines of the test; read only once the reports have ended.
class LogLines {
public:
    // Points the Log console stream at text_ for the object's lifetime and back at std::clog when
    // it is destroyed.
    LogLines() { Log::SetConsoleStream(&text_); }
    ~LogLines() { Log::SetConsoleStream(&std::clog); }
    std::string Text() const { return text_.str(); }
    bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
    int Count(const std::string& part) const
    {
        const std::string text = Text();
        int count = 0;
        // Searching again from at + 1 also counts overlapping occurrences.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

private:
    std::ostringstream text_;
};

// An https registration service on loopback whose certificate only ca.pem vouches for.
class RegistrationServer : public testing::Test {
protected:
    void SetUp() override
    {
        UnsetProxyVariables();
        const TestCertificate certificate = TestCertificate::SelfSigned("IP:127.0.0.1");
        certificate.Use(context);
        certificate.WriteCertificate("ca.pem");
        // The server keeps a pointer to context; members are destroyed in reverse order, so server
        // goes before context.
        server = std::make_unique<LoopbackHttpServer>(LoopbackHttpServer::Limits(), &context);
        host = "127.0.0.1:" + std::to_string(server->Port());
    }

    std::string Url(const std::string& query = "PrI=1") const
    {
        return "https://" + host + "/HubService/SetInfo?" + query;
    }

    boost::asio::ssl::context context{boost::asio::ssl::context::tls_server};
    std::unique_ptr<LoopbackHttpServer> server;
    std::string host;
    LogLines log;
};

class RegistrationSendTest : public RegistrationServer {
protected:
    void SetUp() override
    {
        RegistrationServer::SetUp();
        // Tests that call Send directly pair Initialize here with Shutdown in TearDown.
        Net::HttpWebRequest::Initialize();
    }
    void TearDown() override { Net::HttpWebRequest::Shutdown(); }
};

TEST_F(RegistrationSendTest, OutcomeIsLoggedAndDoneRunsEveryTime)
{
    const struct {
        CannedReply reply;
        const char* line;
    } cases[] = {
        {CannedReply::Ok("{\"error\":null,\"success\":1}"), " registration succeeded."},
        {CannedReply::Ok("Thank you."), " registration succeeded."},
        {CannedReply::Ok("{\"error\":\"no\"}"), " registration failed. Invalid response from server."},
        {CannedReply::Status(404, "Not Found"), " registration failed. The server returned status code (404): Not Found"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case gets its own target, so CountRequests sees only that case's request.
        const std::string target = "/HubService/SetInfo?case=" + std::to_string(index++);
        server->Route(target, c.reply);
        std::atomic<int> done{0};
        {
            Registration registration(host, "ca.pem");
            registration.Send("https://" + host + target, [&done] { ++done; });
        }  // waits for the report
        EXPECT_EQ(1, done.load());
        // The reply decides the line: either success text counts, any other 200 body is an invalid
        // response, and a status error quotes the code and reason.
        EXPECT_TRUE(log.Contains(host + c.line)) << log.Text();
        ASSERT_EQ(1, server->CountRequests(target));
        const ReceivedRequest request = server->Requests().back();
        EXPECT_EQ("GET", request.method);
        // Every report is a GET with the fixed user agent and Connection: close.
        EXPECT_EQ(Registration::CONSTANT_UserAgent, request.headers.at("user-agent"));
        EXPECT_EQ("close", request.headers.at("connection"));
    }
}

TEST_F(RegistrationSendTest, UntrustedCertificateSendsNothing)
{
    server->Route("/HubService/SetInfo?PrI=1", CannedReply::Ok("Thank you."));
    bool done = false;
    {
        // With no CA file the self-signed certificate fails verification, so no request is
        // recorded, yet the callback runs and a failure is logged.
        Registration registration(host, "");  // the system's certificates do not know the test's
        registration.Send(Url(), [&done] { done = true; });
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(log.Contains(host + " registration failed. ")) << log.Text();
    EXPECT_FALSE(log.Contains("succeeded"));
    EXPECT_EQ(0, server->CountRequests("/HubService/SetInfo?PrI=1"));
}

TEST_F(RegistrationSendTest, ReportStillOnItsWayMakesTheNextOneSkip)
{
    CannedReply slow = CannedReply::Ok("Thank you.");
    // The delay keeps the first report pending while the second Send is made.
    slow.delay = std::chrono::milliseconds(500);
    server->Route("/HubService/SetInfo?PrI=1", slow);
    Registration registration(host, "ca.pem");
    std::atomic<int> done{0};
    registration.Send(Url(), [&done] { ++done; });
    // A Send while one is pending is not queued: it logs the skip and runs its callback without a
    // request.
    registration.Send(Url(), [&done] { ++done; });
    EXPECT_EQ(1, done.load());  // the skipped one, at once
    EXPECT_TRUE(log.Contains(host + " registration skipped: the previous one has not finished."));
    // Wait blocks until the pending report ends; then both callbacks have run and one request
    // reached the server.
    registration.Wait();
    EXPECT_EQ(2, done.load());
    EXPECT_EQ(1, server->CountRequests("/HubService/SetInfo?PrI=1"));
}

// The network values the registration reports, fixed by the test.
class FakeNetworkValues : public INetworkValues {
public:
    // With fail set, Read throws InvalidOperationException, whose message ends up in the failure
    // line.
    explicit FakeNetworkValues(NetworkValues values, bool fail = false) : values_(std::move(values)), fail_(fail) {}
    NetworkValues Read() override
    {
        if (fail_) throw InvalidOperationException("no network settings");
        return values_;
    }

private:
    NetworkValues values_;
    bool fail_;
};

class ZevraRegistrationTest : public RegistrationServer {
protected:
    // "*" means the fixture's own host, so an empty registrationHost can still be tested. prepare
    // gives the service a FakeNetworkValues built from values.
    std::unique_ptr<ZevraHub> Hub(NetworkValues values, bool fail = false, const std::string& registrationHost = "*")
    {
        HubOptions options;
        options.parameters = {{"NoRegister", "false"},
                              {"RegistrationHost", registrationHost == "*" ? host : registrationHost},
                              {"RegistrationCaFile", "ca.pem"},
                              {"ServerPort", "8080"}};
        options.prepare = [values, fail](ZevraService& service) {
            service.NetworkValuesSource(std::make_unique<FakeNetworkValues>(values, fail));
        };
        return std::make_unique<ZevraHub>(options);
    }
};

TEST_F(ZevraRegistrationTest, ReportCarriesTheNetworkValuesAndTheModem)
{
    // The values fill PrI, snm, gw and the MAC; the hub starts one report by itself, which the
    // first wait lets finish.
    auto hub = Hub({"192.0.2.10", "255.255.255.0", "192.0.2.1", "0A:1B:2C:3D:4E:5F"});
    hub->Service().WaitForRegistration();
    // Once connected, the modem's address is part of the identity.
    hub->Service().Register();
    hub->Service().WaitForRegistration();
    const std::vector<ReceivedRequest> requests = server->Requests();
    ASSERT_EQ(2u, requests.size()) << log.Text();
    // Before the modem answered, the MAC alone.
    EXPECT_NE(std::string::npos, requests.front().target.find("&mac=0A1B2C&ut=Palvo&"));
    // PrP is the ServerPort parameter 8080, the identity now ends with the modem's 112233, and
    // empty versions give s:|c:, encoded.
    EXPECT_EQ("/HubService/SetInfo?PrI=192.0.2.10&PrP=8080&mac=0A1B2C112233&ut=Palvo&cat=03&sCat=3A"
              "&snm=255.255.255.0&gw=192.0.2.1&apv=Palvo-V01&fw=s%3A%7Cc%3A&trxfw=9D",
              requests.back().target);
    EXPECT_TRUE(log.Contains("Performing " + host + " registration..."));
    EXPECT_TRUE(log.Contains("https://" + host + requests.back().target));
    // The canned 404 of an unknown target is a failed report, logged as one.
    EXPECT_EQ(2, log.Count(host + " registration failed. The server returned status code (404)"));
}

TEST_F(ZevraRegistrationTest, HostileNetworkValuesStayInsideTheirKeys)
{
    // Address, mask and gateway hold &, =, a space and $(...); each stays encoded in its own key,
    // so the real PrP=8080 follows the encoded address.
    auto hub = Hub({"1.2.3.4&PrP=1", "x y", "$(reboot)", "0A:1B:2C:3D:4E:5F"});
    hub->Service().WaitForRegistration();
    const std::vector<ReceivedRequest> requests = server->Requests();
    ASSERT_EQ(1u, requests.size()) << log.Text();
    EXPECT_EQ(0u, requests[0].target.find("/HubService/SetInfo?PrI=1.2.3.4%26PrP%3D1&PrP=8080&"));
    EXPECT_NE(std::string::npos, requests[0].target.find("&snm=x%20y&gw=%24%28reboot%29&"));
}

TEST_F(ZevraRegistrationTest, FailingStepIsLoggedAndNothingIsSent)
{
    // Read throws, so no URL is built and no request is made; the exception's message closes the
    // failure line.
    auto hub = Hub({}, true);
    hub->Service().WaitForRegistration();
    EXPECT_TRUE(log.Contains(host + " registration failed. no network settings")) << log.Text();
    EXPECT_TRUE(server->Requests().empty());
}

TEST_F(ZevraRegistrationTest, WithoutHostNothingIsSentAndThatIsLoggedOnce)
{
    // With an empty RegistrationHost the explicit Register still adds no second not-configured
    // line, and no report is performed.
    auto hub = Hub({"192.0.2.10", "255.255.255.0", "192.0.2.1", ""}, false, "");
    hub->Service().Register();
    hub->Service().WaitForRegistration();
    EXPECT_EQ(1, log.Count("Registration is not configured (RegistrationHost is empty); nothing is sent."));
    EXPECT_FALSE(log.Contains("Performing"));
    EXPECT_TRUE(server->Requests().empty());
}
}
