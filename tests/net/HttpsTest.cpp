/*
 * Checks that Net::HttpWebRequest accepts a TLS server's self-signed certificate only through the
 * CA file it is given, and only for the host the certificate names. Each test clears proxy
 * variables and initialises the request library. It then calls Serve, which loads a new
 * certificate into the shared server context, writes it to ca.pem and starts a LoopbackHttpServer
 * with one route. Each refusal test also expects the server to have recorded no request, which
 * shows the connection failed before a request was read.
 */
#include <gtest/gtest.h>

#include <mutex>

#include <openssl/ssl.h>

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
        // Cleared first so the request cannot go through a proxy taken from the environment.
        UnsetProxyVariables();
        Net::HttpWebRequest::Initialize();
    }
    void TearDown() override { Net::HttpWebRequest::Shutdown(); }

    // Can be called more than once per test: each call replaces the certificate in context,
    // overwrites ca.pem and starts a new server on a new port, and reset then destroys the
    // previous server.
    void Serve(const std::string& subjectAltName)
    {
        const TestCertificate certificate = TestCertificate::SelfSigned(subjectAltName);
        certificate.Use(context);
        certificate.WriteCertificate("ca.pem");
        server.reset(new LoopbackHttpServer(LoopbackHttpServer::Limits(), &context));
        server->Route("/secret", CannedReply::Ok("verified"));
    }

    // Shared by every server a test starts, so a servername callback set on it stays in force
    // across Serve calls.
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
    // No CaFile is set here, so the client is not pointed at ca.pem.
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

// What the server heard as the TLS server name, per handshake.
struct ServerNames {
    std::mutex mutex;
    std::vector<std::string> names;

    // OpenSSL calls this on the server thread during each handshake, passing the argument set on
    // the context; a handshake without a server name is logged as "(none)", and returning
    // SSL_TLSEXT_ERR_OK keeps the name from ending the handshake by itself.
    static int Record(SSL* ssl, int*, void* self)
    {
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        auto& names = *static_cast<ServerNames*>(self);
        std::lock_guard<std::mutex> lock(names.mutex);
        names.names.emplace_back(name ? name : "(none)");
        return SSL_TLSEXT_ERR_OK;
    }
};

// A name is checked against the certificate's DNS names (an address entry does not
// stand in for it) and goes out as the server name; an address goes out as none.
TEST_F(HttpsTest, HostNamesAreVerifiedAndSentAsServerName)
{
    ServerNames heard;
    SSL_CTX_set_tlsext_servername_callback(context.native_handle(), &ServerNames::Record);
    SSL_CTX_set_tlsext_servername_arg(context.native_handle(), &heard);
    struct Case {
        const char* subjectAltName;
        const char* host;
        bool accepted;
        const char* serverName;
    };
    const Case cases[] = {
        {"DNS:localhost", "localhost", true, "localhost"},
        {"DNS:other.invalid, DNS:localhost", "localhost", true, "localhost"},
        {"IP:127.0.0.1", "localhost", false, "localhost"},
        {"DNS:127.0.0.1", "127.0.0.1", false, "(none)"},
        {"DNS:other.invalid", "localhost", false, "localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.subjectAltName) + " for " + c.host);
        Serve(c.subjectAltName);
        {
            std::lock_guard<std::mutex> lock(heard.mutex);
            // Cleared per case so the check below sees this case's handshake alone.
            heard.names.clear();
        }
        Net::HttpWebRequest request("https://" + std::string(c.host) + ":" + std::to_string(server->Port()) + "/secret");
        request.CaFile("ca.pem");
        try {
            EXPECT_EQ("verified", request.GetResponse().GetResponseString());
            EXPECT_TRUE(c.accepted);
        } catch (const WebException& e) {
            EXPECT_FALSE(c.accepted) << e.Message();
            EXPECT_NE(std::string::npos, e.Message().find(c.host)) << e.Message();
            EXPECT_TRUE(server->Requests().empty());
        }
        std::lock_guard<std::mutex> lock(heard.mutex);
        EXPECT_EQ(std::vector<std::string>{c.serverName}, heard.names);
    }
}

TEST_F(HttpsTest, MissingCaFileIsATransferFailure)
{
    Serve("IP:127.0.0.1");
    Net::HttpWebRequest request(server->BaseUrl() + "/secret");
    // The file does not exist; the error must name the path, and the server must see no request.
    request.CaFile("no-such-ca.pem");
    try {
        request.GetResponse();
        ADD_FAILURE() << "accepted";
    } catch (const WebException& e) {
        EXPECT_NE(std::string::npos, e.Message().find("no-such-ca.pem")) << e.Message();
    }
    EXPECT_TRUE(server->Requests().empty());
}
}
