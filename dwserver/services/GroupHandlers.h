#pragma once
// The REST commands of groups (scenes): zevra/group_command, zevra/group (GET, POST)
// and zevra/group_list.
#include <ostream>

#include "common/iless.h"

namespace Zevra {
class GroupManager;
class IZevraNetwork;
}
class ReplyWriter;

class GroupHandlers {
public:
    // All borrowed from the Zevra service, which outlives the handlers.
    GroupHandlers(Zevra::IZevraNetwork& network, Zevra::GroupManager& groups, const ReplyWriter& writer)
        : network_(network), groups_(groups), writer_(writer)
    {
    }

    bool OnGroupCommand(ParameterMap& parameters, std::ostream& output);
    bool OnGroupGet(ParameterMap& parameters, std::ostream& output);
    bool OnGroupPost(ParameterMap& parameters, std::ostream& output);
    bool OnGroupList(ParameterMap& parameters, std::ostream& output);

private:
    Zevra::IZevraNetwork& network_;
    Zevra::GroupManager& groups_;
    const ReplyWriter& writer_;
};
