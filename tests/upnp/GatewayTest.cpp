/*
 * Tests the UPnP gateway helper. The pure parsing tests cover reading the LOCATION header of a
 * discovery reply, finding the WANIPConnection control URL in a device description, and filling a
 * SOAP AddPortMapping body from a template. The call tests run Gateway against a loopback
 * discovery responder and a loopback HTTP server. They show that discovery and the description
 * fetch happen once per Gateway object, while each AddPortMapping posts its own SOAP request to
 * the control URL.
 */
#include <gtest/gtest.h>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Utilities.h"
#include "common/net/HttpWebRequest.h"
#include "common/xml/Xml.h"
#include "dwserver/upnp/Gateway.h"
#include "tests/net/LoopbackHttpServer.h"
#include "tests/upnp/LoopbackResponder.h"

using Net::Gateway;
using Net::Uri;
using namespace std::chrono_literals;

namespace {
// Path of the template in the source tree, made by joining the HUB_SOURCE_DIR string literal and
// the path literal at compile time.
const char* const Template = HUB_SOURCE_DIR "/config/AddPortMapping.xml";

// Builds a minimal description with one service of the given type and control URL, nested inside a
// WANConnectionDevice. The service type defaults to WANIPConnection.
std::string Description(const std::string& controlUrl,
                        const std::string& serviceType = "urn:schemas-upnp-org:service:WANIPConnection:1")
{
    return (boost::format("<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
                          "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><deviceList>"
                          "<device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
                          "<serviceList><service><serviceType>%s</serviceType><controlURL>%s</controlURL></service>"
                          "</serviceList></device></deviceList></device></root>") %
            serviceType % controlUrl)
        .str();
}

// Runs call and returns the message of any Exception it throws. It returns "(nothing raised)" when
// nothing is thrown, so a missing throw fails the comparison instead of passing. Exceptions of
// other types are not caught here.
std::string Message(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

// The header name matches in any letter case, and white space around the value is dropped, as the
// trailing space in the third case shows.
TEST(GatewayTest, LocationIsFoundWhateverItsCase)
{
    const struct {
        const char* reply;
        const char* location;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n\r\n", "http://192.168.1.1:5000/rootDesc.xml"},
        {"HTTP/1.1 200 OK\r\nlocation: http://192.168.1.1/d.xml\r\nST: x\r\n", "http://192.168.1.1/d.xml"},
        {"HTTP/1.1 200 OK\r\nLocation: http://10.0.0.1:80/ \r\n", "http://10.0.0.1:80/"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.location, Gateway::ParseLocation(c.reply).ToString()) << c.reply;
}

TEST(GatewayTest, UnusableLocationIsRefused)
{
    // The header must start a line, so one that opens the text, or carries a prefix such as
    // X-LOCATION, is not found. A scheme other than http is refused with the URI in the message. A
    // URI without an authority fails earlier, inside Uri parsing.
    const struct {
        const char* reply;
        const char* message;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nST: x\r\n\r\n", "Unable to resolve gateway uri."},
        {"LOCATION: http://192.168.1.1/d.xml", "Unable to resolve gateway uri."},  // no white space before it
        {"HTTP/1.1 200 OK\r\nX-LOCATION:http://192.168.1.1/\r\n", "Unable to resolve gateway uri."},
        {"\r\nLOCATION: https://192.168.1.1/d.xml\r\n", "The gateway's location is not http: https://192.168.1.1/d.xml"},
        {"\r\nLOCATION: file:///etc/passwd\r\n", "Invalid URI, authority not specified."},
        {"\r\nLOCATION: ftp://192.168.1.1/d.xml\r\n", "The gateway's location is not http: ftp://192.168.1.1/d.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, Message([&] { Gateway::ParseLocation(c.reply); })) << c.reply;
}

// Relative control URLs resolve against the location's scheme, host and port, not its /sub/ path.
// With one slash, two slashes or none, each lands at the root. An absolute URL is kept with its
// own port.
TEST(GatewayTest, ControlUrlIsTakenFromTheWanIpConnection)
{
    const Uri location("http://192.168.1.1:5000/sub/rootDesc.xml");
    const struct {
        const char* controlUrl;
        const char* expected;
    } cases[] = {
        {"/ctl/IPConn", "http://192.168.1.1:5000/ctl/IPConn"},
        {"//ctl/IPConn", "http://192.168.1.1:5000/ctl/IPConn"},
        {"ctl/IPConn", "http://192.168.1.1:5000/ctl/IPConn"},
        {"http://192.168.1.1:6000/upnp/control", "http://192.168.1.1:6000/upnp/control"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Gateway::ParseControlUri(Description(c.controlUrl), location).ToString()) << c.controlUrl;
}

// A description whose only service is WANPPPConnection, or that has no service at all, has no
// usable control URL. An https control URL is refused. Malformed XML raises XmlException.
TEST(GatewayTest, DescriptionWithoutUsableControlUrlIsRefused)
{
    const Uri location("http://192.168.1.1:5000/rootDesc.xml");
    EXPECT_EQ("Unable to resolve control uri.",
              Message([&] { Gateway::ParseControlUri(Description("/ctl", "urn:schemas-upnp-org:service:WANPPPConnection:1"), location); }));
    EXPECT_EQ("Unable to resolve control uri.", Message([&] { Gateway::ParseControlUri("<root/>", location); }));
    EXPECT_EQ("The gateway's control URL is not http: https://192.168.1.1/ctl",
              Message([&] { Gateway::ParseControlUri(Description("https://192.168.1.1/ctl"), location); }));
    EXPECT_THROW(Gateway::ParseControlUri("<root><device>", location), XmlException);
}

TEST(GatewayTest, SoapBodyFillsTheFiveValuesAndKeepsTheRest)
{
    // A template that maps UDP and has a lease: the program never changes either.
    Xml::XmlDocument document;
    document.LoadXml(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
        "<NewRemoteHost>old</NewRemoteHost><NewExternalPort/><NewProtocol>UDP</NewProtocol><NewInternalPort/>"
        "<NewInternalClient/><NewEnabled>1</NewEnabled><NewPortMappingDescription/>"
        "<NewLeaseDuration>3600</NewLeaseDuration></u:AddPortMapping></s:Body></s:Envelope>");
    // Internal port 44140 and external port 44141 differ, so swapping them would be caught. The
    // description holds markup characters, which must come back intact after the body is parsed.
    const std::string body = Gateway::SoapBody(document, "192.168.1.20", 44140, 44141, "Brevia3 <&>");
    Xml::XmlDocument sent;
    sent.LoadXml(body);
    // The template's old NewRemoteHost text is cleared.
    EXPECT_EQ("", sent.SelectSingleNode("//NewRemoteHost").Value());
    EXPECT_EQ("44141", sent.SelectSingleNode("//NewExternalPort").Value());
    EXPECT_EQ("44140", sent.SelectSingleNode("//NewInternalPort").Value());
    EXPECT_EQ("192.168.1.20", sent.SelectSingleNode("//NewInternalClient").Value());
    EXPECT_EQ("Brevia3 <&>", sent.SelectSingleNode("//NewPortMappingDescription").Value());
    EXPECT_EQ("UDP", sent.SelectSingleNode("//NewProtocol").Value());
    EXPECT_EQ("3600", sent.SelectSingleNode("//NewLeaseDuration").Value());
    // The body must contain no tab character.
    EXPECT_EQ(std::string::npos, body.find('\t'));
}

TEST(GatewayTest, TemplateWithoutAValueElementIsRefused)
{
    Xml::XmlDocument document;
    document.LoadXml("<AddPortMapping><NewRemoteHost/><NewExternalPort/></AddPortMapping>");
    // A template that lacks any of the value elements throws XmlException instead of producing a
    // partial body.
    EXPECT_THROW(Gateway::SoapBody(document, "192.168.1.20", 1, 1, "x"), XmlException);
}

class GatewayCallTest : public testing::Test {
protected:
    // HttpWebRequest is initialized before each test and shut down after it, bracketing every
    // request the test makes.
    void SetUp() override
    {
        UnsetProxyVariables();
        Net::HttpWebRequest::Initialize();
    }
    void TearDown() override { Net::HttpWebRequest::Shutdown(); }
};

TEST_F(GatewayCallTest, MissingTemplateSendsNothing)
{
    LoopbackResponder responder("\r\nLOCATION: http://127.0.0.1:1/\r\n");
    Gateway gateway(Net::SsdpSearch("127.0.0.1", responder.Port(), 200ms, 0), nullptr, "no-such-template.xml");
    // The template is read before discovery, so the throw comes while the responder has received
    // no query.
    EXPECT_THROW(gateway.AddPortMapping("127.0.0.1", 44140, 44140, "Brevia3"), FileNotFoundException);
    EXPECT_EQ(0, responder.Count());
}

TEST_F(GatewayCallTest, DiscoveryAndDescriptionHappenOncePerGateway)
{
    LoopbackHttpServer server;
    server.Route("/rootDesc.xml", CannedReply::Ok(Description("ctl")));
    server.Route("/ctl", CannedReply::Ok("<ok/>"));
    // The discovery reply points at the loopback server's description, whose relative "ctl"
    // resolves to /ctl on that server.
    LoopbackResponder responder("HTTP/1.1 200 OK\r\nLocation: " + server.BaseUrl() + "/rootDesc.xml\r\n\r\n");
    Gateway gateway(Net::SsdpSearch("127.0.0.1", responder.Port(), 5s, 0), nullptr, Template);
    gateway.AddPortMapping("127.0.0.1", 44140, 44140, "Brevia3");
    gateway.AddPortMapping("127.0.0.1", 44141, 44141, "Brevia3");

    // Two mappings, yet only one discovery query and one description fetch; only the SOAP post
    // repeats.
    EXPECT_EQ(1, responder.Count());
    EXPECT_EQ(1, server.CountRequests("/rootDesc.xml"));
    ASSERT_EQ(2, server.CountRequests("/ctl"));
    const ReceivedRequest soap = server.Requests().back();
    EXPECT_EQ("POST", soap.method);
    EXPECT_EQ("\"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"", soap.headers.at("SOAPACTION"));
    EXPECT_EQ("text/xml; charset=\"utf-8\"", soap.headers.at("content-type"));
    Xml::XmlDocument sent;
    sent.LoadXml(soap.body);
    EXPECT_EQ("44141", sent.SelectSingleNode("//NewExternalPort").Value());
    // The template from the source tree maps TCP, and the body leaves that value as it is.
    EXPECT_EQ("TCP", sent.SelectSingleNode("//NewProtocol").Value());
}

TEST_F(GatewayCallTest, RouterErrorStatusRaisesWebException)
{
    LoopbackHttpServer server;
    server.Route("/rootDesc.xml", CannedReply::Ok(Description("/ctl")));
    server.Route("/ctl", CannedReply::Status(500, "Internal Server Error"));
    LoopbackResponder responder("\r\nLOCATION: " + server.BaseUrl() + "/rootDesc.xml\r\n");
    Gateway gateway(Net::SsdpSearch("127.0.0.1", responder.Port(), 5s, 0), nullptr, Template);
    // The 500 reply from the control URL surfaces as an Exception whose message names the status
    // code.
    EXPECT_EQ("The server returned status code (500): ",
              Message([&] { gateway.AddPortMapping("127.0.0.1", 44140, 44140, "Brevia3"); }));
}
}
