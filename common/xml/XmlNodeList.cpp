#include "common/xml/XmlNodeList.h"

#include "common/Exception.h"
#include "common/xml/XmlNode.h"

namespace Xml {

XmlNodeList::XmlNodeList(std::vector<std::shared_ptr<XmlNode>> nodes) : nodes_(std::move(nodes)) {}

int XmlNodeList::Length() const
{
    return static_cast<int>(nodes_.size());
}

const XmlNode& XmlNodeList::operator[](int index) const
{
    if (index < 0 || index >= Length()) throw ArgumentOutOfRangeException("index");
    return *nodes_[index];
}

}
