#pragma once
// How a device answers the direct commands the hub sends it through the modem.
#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

#include "sim/LineMessage.h"
#include "sim/SimDevice.h"

namespace trxsim {

class DeviceCommandHandler {
public:
    struct Answer {
        // What the device sends, in order: its ACK or NAK first.
        std::vector<LineMessage> messages;
        // The command put the device into linking mode for this group.
        bool startsLinking = false;
        std::uint8_t linkGroup = 0;
    };

    // The thermostat's clock; local time unless a test sets another.
    using Clock = std::function<std::tm()>;

    explicit DeviceCommandHandler(Clock clock = LocalTime);

    // The command comes from the modem (its "from" address), which the answers go to.
    Answer Handle(SimDevice& device, const LineMessage& command) const;

    // The status reports a thermostat owes the modem for the change from before to
    // its present state: only when reporting is on and it controls the modem in the
    // report group.
    static std::vector<LineMessage> StatusReports(const SimDevice& device, const ThermostatState& before,
                                                  DeviceAddress modem);

    static LineMessage Nak(const SimDevice& device, const LineMessage& command, std::uint8_t code);
    // The broadcast of an identification reply and of a set button press.
    static LineMessage IdentityBroadcast(const SimDevice& device);

    static std::tm LocalTime();

private:
    void HandleLoad(SimDevice& device, const LineMessage& command, Answer& answer) const;
    void HandleExtendedData(SimDevice& device, const LineMessage& command, Answer& answer) const;
    void HandleLinkMemory(SimDevice& device, const LineMessage& command, Answer& answer) const;
    void HandleThermostat(SimDevice& device, const LineMessage& command, Answer& answer) const;

    Clock clock_;
};

}  // namespace trxsim
