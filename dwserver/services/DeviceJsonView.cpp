#include "dwserver/services/DeviceJsonView.h"

#include <string>

#include "common/Utilities.h"
#include "dwserver/network/IZevraDevice.h"
#include "dwserver/protocol/ZevraEnums.h"
#include "dwserver/protocol/ZevraUtilities.h"

using namespace Zevra;

namespace {
const std::string devicePrefix = "Device.";

bool HasDevicePrefix(const std::string& name) { return name.compare(0, devicePrefix.size(), devicePrefix) == 0; }
}

namespace JsonHelper {

json_node_ptr GetDevice(const IZevraDevice& device)
{
    json_object_ptr object = json_create_object();
    object->set_string("device", ZevraUtilities::FormatAddress(device.Address()));
    object->set_string("name", device.Name());
    object->set_string("location", device.Location());
    const std::string type = device.DeviceTypeName();
    if (type.empty()) return object;

    const ZevraDeviceIdentity& identity = device.Identity();
    object->set_string("deviceType", type);
    object->set_number("devCat", identity.DevCat());
    object->set_number("subCat", identity.SubCat());
    object->set_number("firmwareVersion", identity.FirmwareVersion());
    object->set_string("sku", identity.Sku());
    object->set_bool("removing", device.Removing());
    object->insert_node("properties", GetDeviceProperties(device));
    object->insert_node("commands", GetDeviceCommands(device));
    object->insert_node("links", GetDeviceLinks(device));
    return object;
}

json_node_ptr GetDevices(const std::vector<const IZevraDevice*>& devices)
{
    json_array_ptr array = json_create_array();
    for (const IZevraDevice* device : devices) array->insert_node(GetDevice(*device));
    return array;
}

json_node_ptr GetDeviceProperties(const IZevraDevice& device)
{
    json_object_ptr object = json_create_object();
    for (const auto& item : device.Properties().AllItems()) {
        const std::string& name = item.first;
        object->set_number(HasDevicePrefix(name) ? name.substr(devicePrefix.size()) : name, item.second.value);
    }
    return object;
}

json_node_ptr GetDeviceCommands(const IZevraDevice& device)
{
    json_array_ptr array = json_create_array();
    std::vector<std::string> names;
    Utilities::Split(device.Commands(), names);
    for (const std::string& name : names) {
        const ZevraDeviceCommandInfo& info = device.CommandInfo(name);
        if (HasDevicePrefix(info.Command())) continue;
        json_object_node& command = array->insert_object();
        command.set_string("name", info.Command());
        std::vector<std::string> inputs;
        Utilities::Split(info.Input(), inputs);
        if (inputs.empty()) continue;
        json_array_node& parameters = command.insert_array("parameters");
        for (const std::string& input : inputs) parameters.insert_string(input);
    }
    return array;
}

json_node_ptr GetDeviceLinks(const IZevraDevice& device)
{
    const IZevraDeviceLinkRecordset& links = device.Links();
    json_object_ptr object = json_create_object();
    object->set_number("delta", links.LinkDelta());
    object->set_bool("pending", links.Pending());
    json_array_node& records = object->insert_array("records");
    for (int i = 0; i < links.Count(); ++i) {
        const ZevraDeviceLinkRecord& record = links.At(i);
        json_object_node& entry = records.insert_object();
        entry.set_string("type", ZevraDeviceLinkTypeEnumConverter.ToString(record.LinkType()));
        entry.set_string("device", ZevraUtilities::FormatAddress(record.Address()));
        entry.set_number("group", record.Group());
        entry.set_number("data1", record.Data1());
        entry.set_number("data2", record.Data2());
        entry.set_number("data3", record.Data3());
        entry.set_bool("pending", record.Pending());
    }
    return object;
}

}
