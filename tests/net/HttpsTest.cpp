#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/net/HttpWebRequest.h"
#include "tests/net/LoopbackHttpServer.h"
#include "tests/net/TestCertificate.h"

namespace {
// An HTTPS server whose certificate is made for the test and names the given subject.
class HttpsTest : public testing::Test {
protected:
    void SetUp() override
    {
        UnsetProxyVariables();
        Net::HttpWebRequest::Initialize();
    }
    void TearDown() override { Net::HttpWebRequest::Shutdown(); }

    void Serve(const std::string& subjectAltName)
    {
        const TestCertificate certificate = TestCertificate::SelfSigned(subjectAltName);
        certificate.Use(context);
        certificate.WriteCertificate("ca.pem");
        server.reset(new LoopbackHttpServer(LoopbackHttpServer::Limits(), &context));
        server->Route("/secret", CannedReply::Ok("verified"));
    }

    boost::asio::ssl::context context{boost::asio::ssl::context::tls_server};
    std::unique_ptr<LoopbackHttpServer> server;
};

TEST_F(HttpsTest, TrustedCertificateIsAccepted)
{
    Serve("IP:127.0.0.1");
    Net::HttpWebRequest request(server->BaseUrl() + "/secret");
    request.CaFile("ca.pem");
    EXPECT_EQ("verified", request.GetResponse().GetResponseString());
}

TEST_F(HttpsTest, UntrustedCertificateIsRefused)
{
    Serve("IP:127.0.0.1");
    Net::HttpWebRequest request(server->BaseUrl() + "/secret");
    try {
        request.GetResponse();
        ADD_FAILURE() << "accepted";
    } catch (const WebException& e) {
        EXPECT_NE(std::string::npos, e.Message().find("certificate")) << e.Message();
    }
    EXPECT_TRUE(server->Requests().empty());
}

TEST_F(HttpsTest, CertificateForAnotherHostIsRefused)
{
    Serve("DNS:other.invalid");
    Net::HttpWebRequest request(server->BaseUrl() + "/secret");
    request.CaFile("ca.pem");
    try {
        request.GetResponse();
        ADD_FAILURE() << "accepted";
    } catch (const WebException& e) {
        EXPECT_NE(std::string::npos, e.Message().find("127.0.0.1")) << e.Message();
    }
    EXPECT_TRUE(server->Requests().empty());
}
}
