/*
 * Plays group commands over the house's devices and their link tables. ApplyToResponders walks
 * every device's in-use link records and operates the load named by each responder record that
 * matches the controller and group. Press handles a user-operated controller: it records the group
 * state, operates the controller's own load, applies the command to responders, and builds the
 * line messages (broadcast, cleanups, success report). ModemGroupCommand applies the modem's
 * command the same way, but reports which cleanups reached a device and consults FaultPlan for
 * silent targets.
 */
#include "sim/GroupTraffic.h"

#include "sim/WireFormat.h"

namespace trxsim {

GroupTraffic::GroupTraffic(House& house, FaultPlan& faults) : house_(house), faults_(faults) {}

std::vector<DeviceAddress> GroupTraffic::ApplyToResponders(DeviceAddress controller, std::uint8_t group,
                                                           std::uint8_t cmd1, std::uint8_t cmd2)
{
    std::vector<DeviceAddress> reached;
    for (SimDevice* device : house_.Devices()) {
        bool acted = false;
        for (const LinkRecord& record : device->Links().InUse()) {
            // Only responder records that point back at this controller and group count;
            // controller records and all other records are skipped.
            if (record.IsController() || record.group != group || record.address != controller) continue;
            // A responder record names the load that follows (data 3) and its on-level (data 1).
            const int load = device->HasLoad(SimDevice::FanLoad) && record.data3 == SimDevice::FanLoad
                                 ? SimDevice::FanLoad
                                 : SimDevice::MainLoad;
            // cmd1 0x11 takes the record's data1 as the level, and any other cmd1 passes cmd2
            // through. The result is OR'ed, so a device with several matching records is listed
            // once if any of them acted.
            acted |= device->Operate(load, cmd1, cmd1 == 0x11 ? record.data1 : cmd2);
        }
        if (acted) reached.push_back(device->Address());
    }
    return reached;
}

GroupTraffic::Sent GroupTraffic::Press(SimDevice& controller, std::uint8_t group, std::uint8_t cmd1)
{
    // Only cmd1 0x11 or 0x12 leaves the group on; every other command marks it off.
    const bool on = cmd1 == 0x11 || cmd1 == 0x12;
    controller.SetGroupOn(group, on);
    // For its own load, the controller uses the fan load when the group equals FanLoad and it has
    // a fan, the main load for group 1, and none (0) otherwise.
    const int ownLoad = group == SimDevice::FanLoad && controller.HasLoad(SimDevice::FanLoad) ? SimDevice::FanLoad
                        : group == 1                                                      ? SimDevice::MainLoad
                                                                                          : 0;
    // The main load is given the controller's default on-level, and the fan load is given 0xFF.
    if (ownLoad) controller.Operate(ownLoad, cmd1, ownLoad == SimDevice::MainLoad ? controller.defaultOnLevel : 0xFF);
    Sent sent;
    // Responders are told with cmd2 0x00, so for cmd1 0x11 each one takes its own record's data1.
    sent.followed = ApplyToResponders(controller.Address(), group, cmd1, 0x00);

    std::vector<LineMessage>& messages = sent.messages;
    LineMessage broadcast;
    broadcast.from = controller.Address();
    // The broadcast is addressed to 00.00.group, with the group number in the last address byte.
    broadcast.to = DeviceAddress(0, 0, group);
    broadcast.flags = wire::GroupBroadcastFlags;
    broadcast.cmd1 = cmd1;
    broadcast.cmd2 = 0x00;
    messages.push_back(broadcast);
    for (const LinkRecord& record : controller.Links().InUse()) {
        if (!record.IsController() || record.group != group) continue;
        LineMessage cleanup = broadcast;
        cleanup.to = record.address;
        cleanup.flags = wire::CleanupFlags;
        // Each cleanup goes to one linked device and carries the group in cmd2.
        cleanup.cmd2 = group;
        messages.push_back(cleanup);
    }
    LineMessage success = broadcast;
    // The success report reuses the broadcast but has cmd1 0x06, with the original cmd1 moved into
    // cmd2.
    success.cmd1 = 0x06;
    success.cmd2 = cmd1;
    messages.push_back(success);
    return sent;
}

GroupTraffic::Cleanups GroupTraffic::ModemGroupCommand(std::uint8_t group, std::uint8_t cmd1, std::uint8_t cmd2)
{
    const DeviceAddress modem = house_.Modem().Address();
    // Unlike Press, the modem's own cmd2 is passed on, and the list of reached responders is not
    // kept.
    ApplyToResponders(modem, group, cmd1, cmd2);
    Cleanups cleanups;
    for (const LinkRecord& record : house_.Modem().Links().InUse()) {
        if (!record.IsController() || record.group != group) continue;
        // A cleanup fails when its target is not a house device or a Silent fault is queued for
        // it. TakeFor runs only for devices that are found, so a fault queued for an absent
        // address is not consumed.
        const bool reached = house_.Find(record.address) && !faults_.TakeFor(FaultKind::Silent, record.address);
        (reached ? cleanups.sent : cleanups.failed).push_back(record.address);
    }
    return cleanups;
}

}  // namespace trxsim
