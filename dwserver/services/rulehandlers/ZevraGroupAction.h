#pragma once
// The "zevra/group" rule action: the modem sends a group command to every member of
// a group (scene), now, after a delay, or for a duration that ends with the opposite.
#include <string>

#include "dwserver/rules/DeferrableActionBase.h"

namespace Zevra {
class GroupManager;
class IZevraNetwork;
}

class ZevraGroupAction : public DeferrableActionBase {
public:
    // Borrows both, which outlive it.
    ZevraGroupAction(Zevra::IZevraNetwork& network, Zevra::GroupManager& groups) : network_(network), groups_(groups) {}

    const char* Key() override { return "zevra/group"; }
    // In order: the base check (5); "group" and "command" present (7); a group number
    // of the modem's table (5); one of the nine group commands, any case (5); a
    // duration only with "GroupOn", "GroupOff", "GroupFastOn" or "GroupFastOff" (5).
    bool Validate(json_object_node& action) override;

    // "GroupOn" <-> "GroupOff", "GroupFastOn" <-> "GroupFastOff" (any case in,
    // canonical out); empty for any other command.
    static std::string OppositeCommand(const std::string& command);

protected:
    void OnDelay(json_object_node& rule, json_object_node& action) override;
    void OnDurationEnd(json_object_node& rule, json_object_node& action) override;
    void OnDurationStart(json_object_node& rule, json_object_node& action) override;
    void OnImmediate(json_object_node& rule, json_object_node& action) override;

private:
    // Runs the command on the modem with "LinkGroup" and waits for its end.
    void RunCommand(const json_object_node& action, const std::string& command);

    Zevra::IZevraNetwork& network_;
    Zevra::GroupManager& groups_;
};
