/*
 * Builds a Manifest from an XML file or from text, through the /Manifest element. Each of the four
 * attributes must be present and non-empty. The manifest and package URLs are derived from those
 * attributes once, at construction.
 */
#include "updater/Manifest.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/net/Uri.h"
#include "common/xml/Xml.h"

namespace {
std::string Required(const Xml::XmlNode& root, const char* name)
{
    std::string value = root.GetAttribute(name);
    // An empty value counts as missing, so Name="" is rejected too.
    if (value.empty()) throw XmlException("manifest.xml", (boost::format("Missing attribute: '%s'.") % name).str());
    return value;
}
}

Manifest Manifest::Load(const std::string& path)
{
    Xml::XmlDocument document;
    document.Load(path);
    return Manifest(document.SelectSingleNode("/Manifest"));
}

Manifest Manifest::LoadXml(const std::string& text)
{
    Xml::XmlDocument document;
    document.LoadXml(text);
    return Manifest(document.SelectSingleNode("/Manifest"));
}

// Members initialise in declaration order, which sets name_, version_ and url_ before the two URLs
// that read them. For example, Name "server" and Version "1.2" give "server/manifest.xml" and
// "server/1.2/package.tgz", each joined to Url by Uri::CombineText.
Manifest::Manifest(const Xml::XmlNode& root)
    : name_(Required(root, "Name")),
      version_(Required(root, "Version")),
      packageHash_(Required(root, "PackageHash")),
      url_(Required(root, "Url")),
      manifestUrl_(Net::Uri::CombineText(url_, (boost::format("%s/manifest.xml") % name_).str())),
      packageUrl_(Net::Uri::CombineText(url_, (boost::format("%s/%s/package.tgz") % name_ % version_).str()))
{
}
