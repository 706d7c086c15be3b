#pragma once
// Reads the XML of a protocol definition into a ZevraConfig, section by section in
// the order that lets every command resolve the templates it names. An element that
// cannot be read is logged as "ERROR: Invalid element ..." and left out.
#include <memory>
#include <string>

#include "dwserver/protocol/ZevraConfig.h"

namespace Xml {
class XmlNode;
}

namespace Zevra {

class ZevraConfigLoader {
public:
    explicit ZevraConfigLoader(ZevraConfig& config) : config_(config) {}

    void Load(const Xml::XmlNode& root);

private:
    void LoadPropertyGroups(const Xml::XmlNode& parent, const std::string& behavior);
    void LoadSendTemplates(const Xml::XmlNode& parent);
    void LoadReceiveTemplates(const Xml::XmlNode& parent);
    void LoadCommands(const Xml::XmlNode& parent, const char* elementName, const std::string& behavior,
                      ZevraConfig::CommandList& list);

    // The "Property" children of element, appended to list with the behavior tag.
    void LoadMessageProperties(const Xml::XmlNode& element, const std::string& behavior, ZevraMessagePropertyList& list);
    std::shared_ptr<ZevraSendTemplate> LoadSendTemplate(const Xml::XmlNode& element);
    std::shared_ptr<ZevraReceiveTemplate> LoadReceiveTemplate(const Xml::XmlNode& element);
    std::shared_ptr<ZevraDeviceCommandTemplate> LoadCommand(const Xml::XmlNode& element, const std::string& behavior, bool modem);
    std::shared_ptr<ZevraMessageTemplate> LoadMessageTemplate(const Xml::XmlNode& element, const std::string& behavior, bool modem);
    std::shared_ptr<ZevraDeviceTypeTemplate> LoadDeviceType(const Xml::XmlNode& element);

    // Copies the groups named in "Properties" (tokens "Group%arg1%arg2") into list.
    void AddGroupReferences(const Xml::XmlNode& element, ZevraMessagePropertyList& list);
    std::shared_ptr<const ZevraReceiveTemplate> FindReceiveTemplate(const std::string& name) const;

    ZevraConfig& config_;
};

}
