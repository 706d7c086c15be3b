#include "dwserver/services/DevicePropertyHandlers.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/format.hpp>

#include "common/json/json.h"
#include "dwserver/http/Javascript.h"
#include "dwserver/network/IZevraDevice.h"
#include "dwserver/protocol/ZevraUtilities.h"
#include "dwserver/services/DeviceParameters.h"
#include "dwserver/services/ReplyWriter.h"
#include "dwserver/services/StoredText.h"

using namespace Zevra;

namespace {
const std::string devicePrefix = "Device.";
const std::set<std::string> readOnlyProperties = {"Checksum", "ZevraEngineVersion", "LinkMemoryBaseAddress", "LinkMemorySize"};

std::string InvalidProperty(const std::string& name, const IZevraDevice& device)
{
    return (boost::format("Invalid property '%s' for device '%s'.") % name % ZevraUtilities::FormatAddress(device.Address())).str();
}

// The entry zevra/property GET shows for one device: its name and text.
std::pair<std::string, std::string> PropertyEntry(const IZevraDevice& device, const std::string& key)
{
    if (key == "Name") return {key, Javascript::FormatString(device.Name())};
    if (key == "Location") return {key, Javascript::FormatString(device.Location())};
    const ZevraPropertyList& properties = device.Properties();
    if (properties.ContainsKey(key)) return {key, std::to_string(properties.Value(key))};
    if (properties.ContainsKey(devicePrefix + key)) return {key, std::to_string(properties.Value(devicePrefix + key))};
    return {"error", InvalidProperty(key, device)};
}

// False, with "error" set, when the rest of this device's parameters are to be skipped.
bool SetProperty(IZevraDevice& device, const std::string& name, const std::string& value, ParameterMap& parameters)
{
    if (iequals(name, "Name")) {
        device.Name(value);
        return true;
    }
    if (iequals(name, "Location")) {
        device.Location(value);
        return true;
    }
    if (readOnlyProperties.count(name)) {
        parameters["error"] = (boost::format("Cannot change read-only property '%s' for device '%s'.") % name %
                               ZevraUtilities::FormatAddress(device.Address())).str();
        return false;
    }
    int number;
    const bool numeric = Javascript::TryParseNumber(value, number);
    if (numeric && device.ContainsProperty(name)) {
        device.Property(name, number);
        return true;
    }
    if (numeric && device.ContainsProperty(devicePrefix + name)) {
        device.Property(devicePrefix + name, number);
        return true;
    }
    parameters["error"] = InvalidProperty(name, device);
    return false;
}
}

bool DevicePropertyHandlers::OnPropertyGet(ParameterMap& parameters, std::ostream& output)
{
    const DeviceSelection selection = devices_.ParseDeviceList(DeviceParameters::Param(parameters, "device"));
    const std::string key = DeviceParameters::Param(parameters, "key");
    // By address: ascending, and a device named twice is listed once.
    std::map<int, std::pair<std::string, std::string>> entries;
    for (const auto& device : selection.devices) entries[device->Address()] = PropertyEntry(*device, key);

    json_array_ptr reply = json_create_array();
    for (const auto& entry : entries) {
        const std::string& name = entry.second.first;
        json_object_node& object = reply->insert_object();
        object.set_string("device", ZevraUtilities::FormatAddress(entry.first));
        object.set_string(name.compare(0, devicePrefix.size(), devicePrefix) == 0 ? name.substr(devicePrefix.size()) : name,
                          entry.second.second);
    }
    writer_.WriteIndented(reply, output);
    return true;
}

bool DevicePropertyHandlers::OnPropertyPost(ParameterMap& parameters, std::ostream& output)
{
    const DeviceSelection selection = devices_.ParseDeviceList(DeviceParameters::Param(parameters, "device"));
    // Taken before any change: the "error" entry set below is no property to set.
    std::vector<std::pair<std::string, std::string>> properties;
    for (const auto& parameter : parameters) {
        if (parameter.first == "device") continue;
        // Checked before any device changes, so a refused text leaves every device as it was.
        if (iequals(parameter.first, "Name")) StoredText::CheckName("name", parameter.second);
        if (iequals(parameter.first, "Location")) StoredText::CheckText("location", parameter.second);
        properties.push_back(parameter);
    }
    for (const auto& device : selection.devices) {
        for (const auto& property : properties)
            if (!SetProperty(*device, property.first, property.second, parameters)) break;
    }
    return false;
}
