#pragma once
// The fields of the protocol definition by name (letter case ignored).
#include <map>
#include <memory>
#include <string>

#include "common/iless.h"
#include "dwserver/protocol/ZevraField.h"

namespace Xml {
class XmlNode;
}

namespace Zevra {

class ZevraFieldList {
public:
    using Fields = std::map<std::string, std::shared_ptr<ZevraField>, iless>;

    bool ContainsKey(const std::string& name) const { return fields_.count(name) != 0; }
    // KeyNotFoundException when absent.
    const ZevraField& Field(const std::string& name) const;
    // Null when absent; for callers that test many names.
    const ZevraField* Find(const std::string& name) const;
    // A field of the same name is replaced.
    void Add(std::shared_ptr<ZevraField> field);
    int Count() const { return static_cast<int>(fields_.size()); }
    const Fields& AllFields() const { return fields_; }

    // Every "/Config/Field" of the document; a bad element is logged and left out.
    void Load(const Xml::XmlNode& root);

    // The one shared empty list, for templates without fields.
    static const ZevraFieldList& Null();

private:
    Fields fields_;
};

}
