#include "dwserver/services/GroupHandlers.h"

#include <string>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/json/json.h"
#include "dwserver/http/Javascript.h"
#include "dwserver/network/GroupManager.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/services/DeviceParameters.h"
#include "dwserver/services/NumberParameters.h"
#include "dwserver/services/ReplyWriter.h"
#include "dwserver/services/StoredText.h"

using namespace Zevra;

namespace {
// The group description of a request body; nothing is changed before it has been read.
json_object_ptr ReadGroupContent(const std::string& content)
{
    json_node_ptr document;
    try {
        document = json_load(content);
    } catch (const json_exception& e) {
        throw FormatException(e.what());
    }
    if (!document->is_object()) throw FormatException("Invalid JSON content for group.");
    json_object_ptr description = std::static_pointer_cast<json_object_node>(document);
    if (description->is_defined("name")) {
        if (!description->get_node("name")->is_string()) throw FormatException("Invalid JSON content for group.");
        StoredText::CheckName("group name", description->get_string("name"));
    }
    return description;
}
}

bool GroupHandlers::OnGroupCommand(ParameterMap& parameters, std::ostream& output)
{
    const int group = NumberParameters::Byte(parameters, "group");
    const std::string command = DeviceParameters::Param(parameters, "command");
    try {
        ZevraPropertyList input;
        input.Value("LinkGroup", group);
        network_.TrxDevice().RequireCommand(command, input);
    } catch (const Exception& e) {
        Log::Write(Log::Error, "ERROR: " + e.Message());
        parameters["error"] = e.Message();
    }
    return false;
}

bool GroupHandlers::OnGroupGet(ParameterMap& parameters, std::ostream& output)
{
    writer_.WriteOutput(groups_.Group(NumberParameters::Read(parameters, "group")), output);
    return true;
}

bool GroupHandlers::OnGroupPost(ParameterMap& parameters, std::ostream& output)
{
    int group = NumberParameters::Read(parameters, "group");
    const bool sync = Javascript::ParseBool(DeviceParameters::Param(parameters, "sync"));
    const std::string content = DeviceParameters::Param(parameters, "content");
    const json_object_ptr description = content.empty() ? json_object_ptr() : ReadGroupContent(content);

    if (group < 0) {
        // Nothing to delete and nothing to create a group from.
        if (!description) throw ArgumentNullException("content");
        group = groups_.CreateGroup(*description, sync);
    } else if (!description) {
        groups_.DeleteGroup(group, sync);
    } else {
        groups_.UpdateGroup(group, *description, sync);
    }

    json_object_ptr reply = json_create_object();
    reply->set_number("group", group);
    writer_.WriteOutput(reply, output);
    return true;
}

bool GroupHandlers::OnGroupList(ParameterMap& parameters, std::ostream& output)
{
    writer_.WriteOutput(groups_.GroupList(Javascript::ParseBool(DeviceParameters::Param(parameters, "sync"))), output);
    return true;
}
