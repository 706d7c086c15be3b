/*
 * Reads field definitions from the XML and keeps them by name for lookup. Load visits each
 * /Config/Field element, LoadField builds one field from its Subfield children or, if there are
 * none, from its Bytes attribute, and Add stores it. When an element fails,
 * HandleElementLoadException decides whether loading goes on or the exception is rethrown.
 */
#include "dwserver/protocol/ZevraFieldList.h"

#include "common/Exception.h"
#include "common/Utilities.h"
#include "common/xml/Xml.h"

namespace Zevra {

namespace {
std::shared_ptr<ZevraField> LoadField(const Xml::XmlNode& element)
{
    const std::string name = element.GetAttribute("Name");
    ZevraField::Subfields subfields;
    const Xml::XmlNodeList children = element.SelectNodes("Subfield");
    for (int i = 0; i < children.Length(); ++i) {
        const Xml::XmlNode& child = children[i];
        try {
            subfields.push_back(
                std::make_shared<ZevraSubfield>(name, child.GetAttribute("Name"), Utilities::ParseHex(child.GetAttribute("Bits"))));
        } catch (const Exception& e) {
            // A subfield is left out only when the handler allows it; the ones that remain must
            // still add up to eight bits, or the field constructor throws.
            if (!Utilities::HandleElementLoadException(e, "Subfield", "Name", child.GetAttribute("Name"))) throw;
        }
    }
    // Subfields take priority, so Bytes is read only when no subfield was loaded.
    if (!subfields.empty()) return std::make_shared<ZevraField>(name, subfields);
    const std::string bytes = element.GetAttribute("Bytes");
    if (bytes.empty()) throw ArgumentNullException("Bytes");
    return std::make_shared<ZevraField>(name, Utilities::ParseHex(bytes));
}
}

const ZevraField& ZevraFieldList::Field(const std::string& name) const
{
    const ZevraField* field = Find(name);
    if (!field) throw KeyNotFoundException(name);
    return *field;
}

const ZevraField* ZevraFieldList::Find(const std::string& name) const
{
    auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : it->second.get();
}

void ZevraFieldList::Add(std::shared_ptr<ZevraField> field)
{
    // The name is copied before the move, because field no longer holds the object afterwards.
    const std::string name = field->Name();
    fields_[name] = std::move(field);
}

void ZevraFieldList::Load(const Xml::XmlNode& root)
{
    const Xml::XmlNodeList elements = root.SelectNodes("/Config/Field");
    for (int i = 0; i < elements.Length(); ++i) {
        const Xml::XmlNode& element = elements[i];
        try {
            Add(LoadField(element));
        } catch (const Exception& e) {
            if (!Utilities::HandleElementLoadException(e, "Field", "Name", element.GetAttribute("Name"))) throw;
        }
    }
}

const ZevraFieldList& ZevraFieldList::Null()
{
    // Built on the first call and shared by every caller after that.
    static const ZevraFieldList nullFieldList;
    return nullFieldList;
}

}
