#include "dwserver/upnp/Gateway.h"

#include <sstream>

#include <boost/regex.hpp>

#include "common/Exception.h"
#include "common/Utilities.h"
#include "common/net/HttpWebRequest.h"
#include "common/xml/Xml.h"

namespace Net {
namespace {
// The SOAP call and the description carry the hub's address: never over anything
// but plain http on the home network.
void RequireHttp(const Uri& uri, const char* what)
{
    if (uri.Scheme() != "http") throw NetworkException(std::string("The gateway's ") + what + " is not http: " + uri.ToString());
}

void SetValue(Xml::XmlDocument& document, const char* name, const std::string& value)
{
    Xml::XmlNode node = document.SelectSingleNode(std::string("//") + name);
    if (node.Empty()) throw XmlException(document.Path(), std::string("no element ") + name);
    node.Value(value);
}
}

Gateway::Gateway(SsdpSearch search, SsdpSearch::SenderFilter accept, std::string templatePath)
    : search_(std::move(search)),
      accept_(std::move(accept)),
      templatePath_(templatePath.empty() ? Utilities::GetResourcePath(CONSTANT_TemplateFile) : std::move(templatePath))
{
}

Uri Gateway::ParseLocation(const std::string& reply)
{
    static const boost::regex pattern("\\slocation: ([^\\s]*)", boost::regex::icase);
    boost::smatch match;
    if (!boost::regex_search(reply, match, pattern)) throw NetworkException("Unable to resolve gateway uri.");
    Uri location(match[1].str());
    RequireHttp(location, "location");
    return location;
}

Uri Gateway::ParseControlUri(const std::string& description, const Uri& location)
{
    Xml::XmlDocument document;
    document.LoadXml(description);
    const Xml::XmlNode node = document.SelectSingleNode(
        "//device[deviceType='urn:schemas-upnp-org:device:WANConnectionDevice:1']"
        "//service[serviceType='urn:schemas-upnp-org:service:WANIPConnection:1']//controlURL");
    if (node.Empty()) throw NetworkException("Unable to resolve control uri.");
    const std::string value = node.Value();
    // The root ends in "/" already: a path's own leading "/" would make it "//path",
    // which gateways do not know.
    const std::size_t start = value.find_first_not_of('/');
    Uri control = Uri::IsAbsolute(value)
                      ? Uri(value)
                      : Uri::Combine(location.Root(), start == std::string::npos ? std::string() : value.substr(start));
    RequireHttp(control, "control URL");
    return control;
}

std::string Gateway::SoapBody(Xml::XmlDocument& soapTemplate, const std::string& internalClient, int internalPort,
                              int externalPort, const std::string& description)
{
    SetValue(soapTemplate, "NewRemoteHost", "");
    SetValue(soapTemplate, "NewExternalPort", std::to_string(externalPort));
    SetValue(soapTemplate, "NewInternalPort", std::to_string(internalPort));
    SetValue(soapTemplate, "NewInternalClient", internalClient);
    SetValue(soapTemplate, "NewPortMappingDescription", description);
    soapTemplate.PreserveWhitespace(false);
    std::ostringstream body;
    soapTemplate.Save(body);
    return body.str();
}

Uri Gateway::FindGateway()
{
    const std::string reply = search_.Search(accept_);
    if (reply.empty()) throw NetworkException("Timed out waiting for response from network gateway.");
    return ParseLocation(reply);
}

Uri Gateway::GetControlUri()
{
    HttpWebRequest request(location_.AbsoluteUri());
    request.AddHeader("Accept-Language", "en-us");
    request.AddHeader("Accept-Encoding", "gzip, deflate");
    return ParseControlUri(request.GetResponse().GetResponseString(), location_);
}

void Gateway::AddPortMapping(const std::string& internalClient, int internalPort, int externalPort,
                             const std::string& description)
{
    if (!Utilities::FileExists(templatePath_)) throw FileNotFoundException(templatePath_);
    if (controlUri_.Empty()) {
        if (location_.Empty()) location_ = FindGateway();
        controlUri_ = GetControlUri();
    }
    HttpWebRequest request(controlUri_.AbsoluteUri());
    request.Method("POST");
    request.ContentType("text/xml; charset=\"utf-8\"");
    request.Accept("text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2");
    request.AddHeader("SOAPACTION", std::string("\"") + CONSTANT_ServiceType + "#AddPortMapping\"");
    request.AddHeader("Cache-Control", "no-cache");
    request.AddHeader("Pragma", "no-cache");
    request.AddHeader("Accept-Language", "en-us");
    request.AddHeader("Accept-Encoding", "gzip, deflate");
    Xml::XmlDocument soapTemplate;
    soapTemplate.Load(templatePath_);
    request.SetRequestContent(SoapBody(soapTemplate, internalClient, internalPort, externalPort, description));
    request.GetResponse();
}

}
