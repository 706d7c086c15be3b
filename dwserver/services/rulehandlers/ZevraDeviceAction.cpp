/*
 * Validates and runs the "zevra/device" rule action against the network's device list. Validate
 * records the first failing check as a number in "error". The deferral callbacks all go through
 * RunCommand, which turns the action's number members into command input. A duration runs the
 * switch command at its start and the opposite command at its end.
 */
#include "dwserver/services/rulehandlers/ZevraDeviceAction.h"

#include <memory>
#include <vector>

#include "common/Utilities.h"
#include "common/iless.h"
#include "common/json/json.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/protocol/ZevraUtilities.h"

using namespace Zevra;

namespace {
bool IsSwitchCommand(const std::string& command) { return !ZevraDeviceAction::OppositeCommand(command).empty(); }

std::string CommandOf(const json_object_node& action) { return action.get_string("command"); }
}

std::string ZevraDeviceAction::OppositeCommand(const std::string& command)
{
    // Matching ignores case but the returned name is canonical, so "on" gives "Off".
    static const std::pair<const char*, const char*> pairs[] = {
        {"On", "Off"}, {"Off", "On"}, {"FastOn", "FastOff"}, {"FastOff", "FastOn"}};
    for (const auto& pair : pairs)
        if (iequals(command, pair.first)) return pair.second;
    return std::string();
}

bool ZevraDeviceAction::Validate(json_object_node& action)
{
    if (!DeferrableActionBase::Validate(action)) return false;
    // Every refusal writes its code into the action's "error" member before returning false.
    auto fail = [&action](int error) {
        action.set_number("error", error);
        return false;
    };
    if (!action.is_defined("device") || !action.is_defined("command")) return fail(7);
    int address;
    // The address is parsed again here even though Validate parsed it, because the action JSON
    // holds only the device string.
    if (!ZevraUtilities::TryParseAddress(action.get_string("device"), address, false)) return fail(5);
    if (!network_.Devices().ContainsDevice(address)) return fail(6);
    const IZevraDevice& device = network_.Devices().Device(address);
    const std::string command = CommandOf(action);
    if (!device.IsCommandSupported(command)) return fail(5);
    // A duration needs a command with an opposite, because OnDurationEnd runs that opposite.
    if (IntegerMember(action, "duration") >= 1 && !IsSwitchCommand(command)) return fail(5);
    std::vector<std::string> inputs;
    Utilities::Split(device.CommandInfo(command).Input(), inputs);
    // Each input named in the command's declared input must be present in the action as a number;
    // a string value such as "50" is refused.
    for (const std::string& input : inputs)
        if (!action.is_defined(input) || !action.is_number(input)) return fail(5);
    return true;
}

void ZevraDeviceAction::RunCommand(const json_object_node& action, const std::string& command)
{
    // An empty command, such as the opposite of a non-switch command, runs nothing.
    if (command.empty()) return;
    int address;
    if (!ZevraUtilities::TryParseAddress(action.get_string("device"), address, false)) return;
    ZevraPropertyList input;
    // Every number member other than "device", "command" and "type" becomes an input value, so an
    // action with "level": 50 passes level = 50.
    for (const auto& member : action) {
        if (!member.second || !member.second->is_number()) continue;
        if (member.first == "device" || member.first == "command" || member.first == "type") continue;
        input.Value(member.first, IntegerMember(action, member.first.c_str()));
    }
    // Held shared: the device may leave the list while the command waits for the line.
    const std::shared_ptr<IZevraDevice> device = network_.Devices().DevicePtr(address);
    device->RunCommand(command, input);
}

void ZevraDeviceAction::OnImmediate(json_object_node& rule, json_object_node& action) { RunCommand(action, CommandOf(action)); }

void ZevraDeviceAction::OnDelay(json_object_node& rule, json_object_node& action) { RunCommand(action, CommandOf(action)); }

void ZevraDeviceAction::OnDurationStart(json_object_node& rule, json_object_node& action)
{
    const std::string command = CommandOf(action);
    // A non-switch command does nothing at duration start; Validate already refuses those when the
    // duration is at least 1.
    if (IsSwitchCommand(command)) RunCommand(action, command);
}

void ZevraDeviceAction::OnDurationEnd(json_object_node& rule, json_object_node& action)
{
    // Ends the duration with the opposite command, so "FastOn" ends with "FastOff".
    RunCommand(action, OppositeCommand(CommandOf(action)));
}
