#include "dwserver/network/GroupMember.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/json/json_node.h"
#include "dwserver/protocol/ZevraUtilities.h"

namespace Zevra {

namespace {
// Every number of a member is a byte of a link record; a larger one would be cut to a
// different byte on the way to the device.
int Byte(const json_object_node& object, const char* name, int fallback)
{
    if (!object.is_defined(name)) return fallback;
    if (!object.get_node(name)->is_number()) throw ArgumentException("members");
    const double value = object.get_number(name);
    if (!(value >= 0 && value <= 255) || value != static_cast<int>(value))
        throw ArgumentOutOfRangeException(name, (boost::format("Value %g is not a byte (0 to 255).") % value).str());
    return static_cast<int>(value);
}
}

void GroupMember::Parse(const json_array_node& array, std::vector<GroupMember>& members)
{
    for (const auto& node : array) {
        if (!node->is_object()) throw ArgumentException("members");
        const json_object_node& object = node->as_object();
        if (!object.is_defined("device")) throw ArgumentNullException("device");
        if (!object.get_node("device")->is_string()) throw ArgumentException("members");
        GroupMember member;
        member.address = ZevraUtilities::ParseAddress(object.get_string("device"), false);
        if (object.is_defined("controller")) {
            if (!object.get_node("controller")->is_bool()) throw ArgumentException("members");
            member.controller = object.get_bool("controller");
        }
        member.data1 = Byte(object, "data1", member.data1);
        member.data2 = Byte(object, "data2", member.data2);
        member.data3 = Byte(object, "data3", member.data3);
        member.cdata1 = Byte(object, "cdata1", member.cdata1);
        member.cdata2 = Byte(object, "cdata2", member.cdata2);
        member.cdata3 = Byte(object, "cdata3", member.cdata3);
        members.push_back(member);
    }
}

}
