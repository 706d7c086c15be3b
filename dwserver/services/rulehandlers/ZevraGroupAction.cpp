#include "dwserver/services/rulehandlers/ZevraGroupAction.h"

#include <memory>
#include <set>

#include "common/iless.h"
#include "common/json/json.h"
#include "dwserver/network/GroupManager.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/protocol/ZevraPropertyList.h"

using namespace Zevra;

namespace {
const char* const groupCommands[] = {"GroupOn",         "GroupOff",          "GroupFastOn",
                                     "GroupFastOff",    "GroupBrighten",     "GroupDim",
                                     "GroupStartDimmingUp", "GroupStartDimmingDown", "GroupStopDimming"};

bool IsGroupCommand(const std::string& command)
{
    for (const char* name : groupCommands)
        if (iequals(command, name)) return true;
    return false;
}

std::string CommandOf(const json_object_node& action) { return action.get_string("command"); }
}

std::string ZevraGroupAction::OppositeCommand(const std::string& command)
{
    static const std::pair<const char*, const char*> pairs[] = {
        {"GroupOn", "GroupOff"}, {"GroupOff", "GroupOn"}, {"GroupFastOn", "GroupFastOff"}, {"GroupFastOff", "GroupFastOn"}};
    for (const auto& pair : pairs)
        if (iequals(command, pair.first)) return pair.second;
    return std::string();
}

bool ZevraGroupAction::Validate(json_object_node& action)
{
    if (!DeferrableActionBase::Validate(action)) return false;
    auto fail = [&action](int error) {
        action.set_number("error", error);
        return false;
    };
    if (!action.is_defined("group") || !action.is_defined("command")) return fail(7);
    std::set<int> groups;
    groups_.GroupList(groups);
    if (!groups.count(IntegerMember(action, "group"))) return fail(5);
    const std::string command = CommandOf(action);
    if (!IsGroupCommand(command)) return fail(5);
    if (IntegerMember(action, "duration") >= 1 && OppositeCommand(command).empty()) return fail(5);
    return true;
}

void ZevraGroupAction::RunCommand(const json_object_node& action, const std::string& command)
{
    if (command.empty()) return;
    ZevraPropertyList input;
    input.Value("LinkGroup", IntegerMember(action, "group"));
    // Held shared: the modem device may be replaced while the command waits for the line.
    const std::shared_ptr<IZevraDevice> trx = network_.Devices().DevicePtr(network_.TrxDevice().Address());
    trx->RunCommand(command, input);
}

void ZevraGroupAction::OnImmediate(json_object_node& rule, json_object_node& action) { RunCommand(action, CommandOf(action)); }

void ZevraGroupAction::OnDelay(json_object_node& rule, json_object_node& action) { RunCommand(action, CommandOf(action)); }

void ZevraGroupAction::OnDurationStart(json_object_node& rule, json_object_node& action)
{
    RunCommand(action, CommandOf(action));
}

void ZevraGroupAction::OnDurationEnd(json_object_node& rule, json_object_node& action)
{
    RunCommand(action, OppositeCommand(CommandOf(action)));
}
