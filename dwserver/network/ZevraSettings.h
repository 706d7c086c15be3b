#pragma once
// Writes every device of the network (name, location, removal mark, identity, link
// table with its unwritten records, stored properties) into the settings element
// "Devices" and reads it back.
#include <string>

namespace Xml {
class XmlNode;
class XmlWriter;
}

namespace Zevra {

class IZevraDevice;
class ZevraConfig;
class ZevraDeviceList;

class ZevraSettings {
public:
    // A member of the network.
    // The protocol definition and the device list outlive the settings.
    ZevraSettings(const ZevraConfig& config, ZevraDeviceList& devices) : config_(config), devices_(devices) {}

    // node: the "Devices" element, possibly an empty node. An element that cannot be
    // read is logged and left out, and loading goes on.
    void Load(const Xml::XmlNode& node);
    // Writes the whole "Devices" element at the writer's position.
    void Save(Xml::XmlWriter& writer);

private:
    void LoadTrxDevice(const Xml::XmlNode& element);
    void LoadDevice(const Xml::XmlNode& element);
    void LoadDeviceType(IZevraDevice& device, const Xml::XmlNode& element);
    void LoadDeviceLinks(IZevraDevice& device, const Xml::XmlNode& element);
    void LoadDeviceLink(IZevraDevice& device, const Xml::XmlNode& element);
    void LoadDeviceProperties(IZevraDevice& device, const Xml::XmlNode& element);
    void LoadDeviceProperty(IZevraDevice& device, const Xml::XmlNode& element);
    void SaveDevice(Xml::XmlWriter& writer, const IZevraDevice& device, bool trx);
    void SaveLinks(Xml::XmlWriter& writer, const IZevraDevice& device);
    void SaveProperties(Xml::XmlWriter& writer, const IZevraDevice& device);

    const ZevraConfig& config_;
    ZevraDeviceList& devices_;
};

}
