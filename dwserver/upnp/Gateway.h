#pragma once
// The home router as a UPnP Internet gateway: found by SSDP, described by its device
// description, and asked over SOAP to forward a port. Each step is done once per
// object and its result reused.
#include <string>

#include "common/net/Uri.h"
#include "dwserver/upnp/SsdpSearch.h"

namespace Xml {
class XmlDocument;
}

namespace Net {

class Gateway {
public:
    static constexpr const char* CONSTANT_ServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
    static constexpr const char* CONSTANT_TemplateFile = "AddPortMapping.xml";

    // search: how the gateway is looked for; the template is found beside the program.
    explicit Gateway(SsdpSearch search, SsdpSearch::SenderFilter accept = nullptr,
                     std::string templatePath = std::string());

    // Raises NetworkException, WebException, UriFormatException or FileNotFoundException.
    void AddPortMapping(const std::string& internalClient, int internalPort, int externalPort,
                        const std::string& description);
    // The device description's location, from the first accepted SSDP answer.
    Uri FindGateway();
    // The WANIPConnection control URL of the description at the location.
    Uri GetControlUri();

    // The LOCATION header of an SSDP answer, whatever its case; only http is taken.
    static Uri ParseLocation(const std::string& reply);
    // The control URL of the description; a relative one is taken from the location's root.
    static Uri ParseControlUri(const std::string& description, const Uri& location);
    // The template with its five values filled in, every other element kept as it is.
    static std::string SoapBody(Xml::XmlDocument& soapTemplate, const std::string& internalClient, int internalPort,
                                int externalPort, const std::string& description);

private:
    SsdpSearch search_;
    SsdpSearch::SenderFilter accept_;
    std::string templatePath_;
    Uri location_;
    Uri controlUri_;
};

}
