#pragma once
// The JSON descriptions of devices that the REST API returns and kitserver reads:
// identity, properties, commands and link records.
#include <string>
#include <vector>

#include "common/json/json.h"

namespace Zevra {
class IZevraDevice;
}
class CommandListTexts;

namespace JsonHelper {

// "device", "name", "location", and for a device that matched a device type also
// "deviceType", "devCat", "subCat", "firmwareVersion", "sku", "removing",
// "properties", "commands" and "links".
json_node_ptr GetDevice(const Zevra::IZevraDevice& device);
json_node_ptr GetDevices(const std::vector<const Zevra::IZevraDevice*>& devices);
// The same documents as compact JSON text (json_save(..., false) of the above),
// written directly: zevra/describe of a whole house is read often.
std::string GetDeviceText(const Zevra::IZevraDevice& device);
std::string GetDevicesText(const std::vector<const Zevra::IZevraDevice*>& devices);
// The same, with the command lists' texts kept in texts from one reply to the next.
std::string GetDeviceText(const Zevra::IZevraDevice& device, CommandListTexts& texts);
std::string GetDevicesText(const std::vector<const Zevra::IZevraDevice*>& devices, CommandListTexts& texts);

// One number per property; "Device.Checksum" is written as "Checksum".
json_node_ptr GetDeviceProperties(const Zevra::IZevraDevice& device);
// {"name", "parameters"} per command; the device's own "Device." commands are left out.
json_node_ptr GetDeviceCommands(const Zevra::IZevraDevice& device);
// {"delta", "pending", "records"}.
json_node_ptr GetDeviceLinks(const Zevra::IZevraDevice& device);

}
