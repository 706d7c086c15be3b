#pragma once
// A reference to one element, text or attribute of a parsed document. Copied freely;
// valid while its XmlDocument lives and is not loaded again.
#include <string>

#include <pugixml.hpp>

#include "common/xml/XmlNodeList.h"

namespace Xml {

class XmlNode {
public:
    XmlNode(const XmlNode& other) = default;
    // ArgumentException when the other node belongs to a different document.
    XmlNode& operator=(const XmlNode& other);
    virtual ~XmlNode() = default;

    std::string Name() const;
    bool Empty() const;
    // The empty string when the attribute is missing.
    std::string GetAttribute(const std::string& name) const;

    // XPath 1.0, evaluated from this node; a malformed expression raises XmlException.
    XmlNodeList SelectNodes(const std::string& xpath) const;
    // The first match in document order, or an empty node.
    XmlNode SelectSingleNode(const std::string& xpath) const;

    // An element's text, a text node's text or an attribute's value; XmlException on
    // an empty node.
    std::string Value() const;
    void Value(const std::string& text);

    // The subtree as XML, one tab per level.
    std::string OuterXml() const;

protected:
    XmlNode(pugi::xml_document* document, const pugi::xpath_node& node);

    pugi::xml_document* document_;  // borrowed from the owning XmlDocument
    pugi::xpath_node node_;
};

}
