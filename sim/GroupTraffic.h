#pragma once
// Group commands on the line: who sends what, and how every responder follows its
// link table.
#include <cstdint>
#include <vector>

#include "sim/FaultPlan.h"
#include "sim/House.h"
#include "sim/LineMessage.h"

namespace trxsim {

class GroupTraffic {
public:
    GroupTraffic(House& house, FaultPlan& faults);

    struct Sent {
        // In line order: group broadcast, one cleanup per controller record of the
        // group, success report.
        std::vector<LineMessage> messages;
        std::vector<DeviceAddress> followed;  // responders whose loads acted
    };
    // A user operates a device for a group: its own load follows, and every
    // responder follows at once.
    Sent Press(SimDevice& controller, std::uint8_t group, std::uint8_t cmd1);

    struct Cleanups {
        std::vector<DeviceAddress> sent;
        std::vector<DeviceAddress> failed;  // not in the house, or silent
    };
    // The modem's own group command.
    Cleanups ModemGroupCommand(std::uint8_t group, std::uint8_t cmd1, std::uint8_t cmd2);

    // Every device with a responder record for the controller's group acts on the
    // command; returns the addresses of those that did.
    std::vector<DeviceAddress> ApplyToResponders(DeviceAddress controller, std::uint8_t group, std::uint8_t cmd1,
                                                 std::uint8_t cmd2);

private:
    House& house_;
    FaultPlan& faults_;
};

}  // namespace trxsim
