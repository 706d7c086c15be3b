/*
 * Answers the device requests: one named command with its inputs, and toggle, status and identify
 * over a device list. Each handler reads "device", looks its devices up through devices_, runs
 * commands with RequireCommand and writes a JSON reply through writer_. OnCommand logs a bad input
 * or a failed command, puts the text in parameters["error"] and returns false with nothing
 * written. Failures elsewhere are not caught in this code.
 */
#include "dwserver/services/DeviceCommandHandlers.h"

#include <string>
#include <vector>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/json/json.h"
#include "dwserver/http/Javascript.h"
#include "dwserver/network/IZevraDevice.h"
#include "dwserver/protocol/ZevraUtilities.h"
#include "dwserver/services/DeviceParameters.h"
#include "dwserver/services/ReplyWriter.h"

using namespace Zevra;

namespace {
// "response" is optional in the GET form: absent means no response text.
bool WantsResponse(const ParameterMap& parameters)
{
    auto found = parameters.find("response");
    // An absent "response" is false without any parsing.
    return found != parameters.end() && Javascript::ParseBool(found->second);
}

bool ReadInput(const std::string& text, int& value)
{
    // The address parse is tried first, so a text both parsers could read is taken as an address.
    return ZevraUtilities::TryParseAddress(text, value, true) || Javascript::TryParseNumber(text, value);
}

bool Fail(ParameterMap& parameters, const std::string& error)
{
    Log::Write(Log::Error, "ERROR: " + error);
    // The caller finds the message in parameters["error"].
    parameters["error"] = error;
    return false;
}
}

bool DeviceCommandHandlers::OnCommand(ParameterMap& parameters, std::ostream& output)
{
    const std::string key = DeviceParameters::Param(parameters, "key");
    // "toggle" in any letter case goes to OnToggle, which reads "device" as a list rather than as
    // one device.
    if (iequals(key, "toggle")) return OnToggle(parameters, output);

    const std::shared_ptr<IZevraDevice> device = devices_.FindDevice(DeviceParameters::Param(parameters, "device"));
    const ZevraDeviceCommandInfo& info = device->CommandInfo(key);
    // The command sent is the one named in the command description, which need not equal key.
    const std::string name = info.Command();
    const bool withResponse = WantsResponse(parameters);

    ZevraPropertyList input;
    std::vector<std::string> inputNames;
    // Input() holds the input names. Each must come from a parameter, except OnLevel, which
    // defaults to 255.
    Utilities::Split(info.Input(), inputNames);
    for (const std::string& inputName : inputNames) {
        auto found = parameters.find(inputName);
        if (found != parameters.end()) {
            int value;
            if (!ReadInput(found->second, value))
                return Fail(parameters, (boost::format("Invalid argument '%s' for device command '%s'.") % inputName % name).str());
            input.Value(inputName, value);
        } else if (iequals(inputName, "OnLevel")) {
            input.Value(inputName, 255);
        } else {
            return Fail(parameters, (boost::format("Missing argument '%s' for device command '%s'.") % inputName % name).str());
        }
    }

    ZevraPropertyList results;
    try {
        // Only the command's output properties are kept for the reply.
        results = device->RequireCommand(name, input).output;
    } catch (const Exception& e) {
        // A command that did not reach its end is an error, never a plain success.
        return Fail(parameters, e.Message());
    }

    json_object_ptr reply = json_create_object();
    reply->set_string("device", ZevraUtilities::FormatAddress(device->Address()));
    reply->set_string("command", name);
    if (withResponse) reply->set_string("response", device->Response());
    // Each output property becomes a number member under its own name, next to "device" and
    // "command".
    for (const auto& item : results.AllItems()) reply->set_number(item.first, item.second.value);
    writer_.WriteOutput(reply, output);
    return true;
}

bool DeviceCommandHandlers::OnToggle(ParameterMap& parameters, std::ostream& output)
{
    const DeviceSelection selection = devices_.ParseDeviceList(DeviceParameters::Param(parameters, "device"));
    const bool withResponse = WantsResponse(parameters);
    json_array_ptr reply = json_create_array();
    for (const auto& device : selection.devices) {
        // A device that cannot report status or be turned on gets no entry.
        if (!device->IsCommandSupported("StatusRequest") || !device->IsCommandSupported("On")) continue;
        const ZevraPropertyList status = device->RequireCommand("StatusRequest", ZevraPropertyList()).output;
        // Level 0 turns the device on at 255; any other level, a dimmed one included, turns it
        // off.
        const bool turnOn = status.Value("OnLevel") == 0;
        ZevraPropertyList input;
        if (turnOn) {
            input.Value("OnLevel", 255);
            device->RequireCommand("On", input);
        } else {
            device->RequireCommand("Off", input);
        }
        // Entries are added only after both commands return. A command that throws ends the
        // request with nothing written.
        json_object_node& entry = reply->insert_object();
        entry.set_string("device", ZevraUtilities::FormatAddress(device->Address()));
        entry.set_bool("On", turnOn);
        if (withResponse) entry.set_string("response", device->Response());
    }
    writer_.WriteIndented(reply, output);
    return true;
}

bool DeviceCommandHandlers::OnStatus(ParameterMap& parameters, std::ostream& output)
{
    const DeviceSelection selection = devices_.ParseDeviceList(DeviceParameters::Param(parameters, "device"));
    json_array_ptr reply = json_create_array();
    for (const auto& device : selection.devices) {
        // A device without StatusRequest gets no entry.
        if (!device->IsCommandSupported("StatusRequest")) continue;
        const ZevraPropertyList status = device->RequireCommand("StatusRequest", ZevraPropertyList()).output;
        json_object_node& entry = reply->insert_object();
        entry.set_string("device", ZevraUtilities::FormatAddress(device->Address()));
        entry.set_number("OnLevel", status.Value("OnLevel"));
    }
    writer_.WriteIndented(reply, output);
    return true;
}

bool DeviceCommandHandlers::OnIdentify(ParameterMap& parameters, std::ostream& output)
{
    const DeviceSelection selection = devices_.ParseDeviceList(DeviceParameters::Param(parameters, "device"));
    json_array_ptr array = json_create_array();
    for (const auto& device : selection.devices) {
        // "*" means every device that can be asked; the modem cannot, and named alone it still fails.
        if (selection.all && !device->IsCommandSupported("IDRequest")) continue;
        json_object_node& entry = array->insert_object();
        entry.set_string("device", ZevraUtilities::FormatAddress(device->Address()));
        // A failed identify leaves an entry with the address only.
        if (!device->Identify()) continue;
        const ZevraDeviceIdentity& identity = device->Identity();
        entry.set_string("deviceType", device->DeviceTypeName());
        entry.set_number("devCat", identity.DevCat());
        entry.set_number("subCat", identity.SubCat());
        entry.set_number("firmwareVersion", identity.FirmwareVersion());
    }
    // A selection of one device is answered with its object alone rather than an array of one.
    if (selection.multiple)
        writer_.WriteOutput(array, output);
    else
        writer_.WriteOutput(array->front(), output);
    return true;
}
