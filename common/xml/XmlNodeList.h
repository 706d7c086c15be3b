#pragma once
// The nodes an XPath query selected, in document order.
#include <memory>
#include <vector>

namespace Xml {

class XmlNode;

class XmlNodeList {
public:
    XmlNodeList() = default;
    explicit XmlNodeList(std::vector<std::shared_ptr<XmlNode>> nodes);

    int Length() const;
    // ArgumentOutOfRangeException for "index" outside 0..Length()-1.
    const XmlNode& operator[](int index) const;

private:
    std::vector<std::shared_ptr<XmlNode>> nodes_;
};

}
