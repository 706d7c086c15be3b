#include "common/xml/XmlNode.h"

#include <sstream>

#include "common/Exception.h"
#include "common/xml/XmlText.h"

namespace Xml {

namespace {
bool IsText(const pugi::xml_node& node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

pugi::xml_node FirstTextChild(const pugi::xml_node& element)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (IsText(child)) return child;
    return pugi::xml_node();
}
}

XmlNode::XmlNode(pugi::xml_document* document, const pugi::xpath_node& node) : document_(document), node_(node) {}

XmlNode& XmlNode::operator=(const XmlNode& other)
{
    if (document_ != other.document_) throw ArgumentException("", "Cannot assign a node from a different XML document.");
    node_ = other.node_;
    return *this;
}

std::string XmlNode::Name() const
{
    return node_.attribute() ? node_.attribute().name() : node_.node().name();
}

bool XmlNode::Empty() const
{
    return !node_;
}

std::string XmlNode::GetAttribute(const std::string& name) const
{
    return node_.node().attribute(name.c_str()).value();
}

XmlNodeList XmlNode::SelectNodes(const std::string& xpath) const
{
    std::vector<std::shared_ptr<XmlNode>> nodes;
    try {
        pugi::xpath_query query(xpath.c_str());
        pugi::xpath_node_set found = query.evaluate_node_set(node_);
        found.sort();
        nodes.reserve(found.size());
        for (const pugi::xpath_node& node : found) nodes.push_back(std::shared_ptr<XmlNode>(new XmlNode(document_, node)));
    }
    catch (const pugi::xpath_exception&) {
        throw XmlException();
    }
    return XmlNodeList(std::move(nodes));
}

XmlNode XmlNode::SelectSingleNode(const std::string& xpath) const
{
    XmlNodeList nodes = SelectNodes(xpath);
    return nodes.Length() > 0 ? nodes[0] : XmlNode(document_, pugi::xpath_node());
}

std::string XmlNode::Value() const
{
    if (Empty()) throw XmlException();
    if (node_.attribute()) return node_.attribute().value();
    const pugi::xml_node node = node_.node();
    if (node.type() != pugi::node_element) return node.value();

    // A CDATA section holding "]]>" is stored as adjacent sections; the text is
    // their whole run, not just the first piece.
    std::string text;
    for (pugi::xml_node child = FirstTextChild(node); child && IsText(child); child = child.next_sibling())
        text += child.value();
    return text;
}

void XmlNode::Value(const std::string& text)
{
    if (Empty()) throw XmlException();
    if (node_.attribute()) {
        node_.attribute().set_value(text.c_str());
        return;
    }
    pugi::xml_node node = node_.node();
    if (node.type() != pugi::node_element) {
        node.set_value(text.c_str());
        return;
    }
    pugi::xml_node first = FirstTextChild(node);
    if (!first) {
        node.append_child(pugi::node_pcdata).set_value(text.c_str());
        return;
    }
    // Drop the rest of the run Value() reads, so the new text is the whole value.
    while (first.next_sibling() && IsText(first.next_sibling())) node.remove_child(first.next_sibling());
    first.set_value(text.c_str());
}

std::string XmlNode::OuterXml() const
{
    if (node_.attribute()) return std::string(node_.attribute().name()) + "=\"" + escape(node_.attribute().value()) + "\"";
    std::ostringstream text;
    node_.node().print(text, "\t");
    return text.str();
}

}
