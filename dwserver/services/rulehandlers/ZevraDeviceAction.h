#pragma once
// The "zevra/device" rule action: runs a command on one device, now, after a delay,
// or for a duration that ends with the opposite command.
#include <string>

#include "dwserver/rules/DeferrableActionBase.h"

namespace Zevra {
class IZevraNetwork;
}

class ZevraDeviceAction : public DeferrableActionBase {
public:
    // Borrows the network, which outlives it.
    explicit ZevraDeviceAction(Zevra::IZevraNetwork& network) : network_(network) {}

    const char* Key() override { return "zevra/device"; }
    // In order: the base check (5); "device" and "command" present (7); the address
    // parses (5); the device exists (6); it supports the command (5); a duration only
    // with "On", "Off", "FastOn" or "FastOff" (5); every input the command declares
    // present as a number (5).
    bool Validate(json_object_node& action) override;

    // "On" <-> "Off", "FastOn" <-> "FastOff" (any case in, canonical out); empty for
    // any other command.
    static std::string OppositeCommand(const std::string& command);

protected:
    void OnDelay(json_object_node& rule, json_object_node& action) override;
    void OnDurationEnd(json_object_node& rule, json_object_node& action) override;
    void OnDurationStart(json_object_node& rule, json_object_node& action) override;
    void OnImmediate(json_object_node& rule, json_object_node& action) override;

private:
    // Runs the command on the action's device and waits for its end; a failure on the
    // line is the device layer's to report, not an error of the action.
    void RunCommand(const json_object_node& action, const std::string& command);

    Zevra::IZevraNetwork& network_;
};
