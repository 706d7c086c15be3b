#pragma once
// Linking between the modem and one device: each side enters linking mode on its own
// (the modem by the hub's command, a device by its set button or a command), and the
// link is made when both wait.
#include <cstdint>
#include <optional>

#include "sim/House.h"
#include "sim/LinkMemory.h"

namespace trxsim {

class Linking {
public:
    struct Result {
        std::uint8_t linkCode;  // as reported in "linking completed"
        std::uint8_t group;
        DeviceAddress device;
        Identity identity;
    };

    // False for a link code the modem does not know (00, 01 and FF are known).
    bool ModemStart(std::uint8_t linkCode, std::uint8_t group);
    void ModemCancel() { modemWaiting_ = false; }
    bool ModemWaiting() const { return modemWaiting_; }

    void DeviceStart(DeviceAddress device, std::uint8_t group);
    bool DeviceWaiting() const { return deviceWaiting_; }

    // Makes (or deletes) the link when both sides wait, in both link memories.
    std::optional<Result> TryComplete(House& house);

    // Changes a record of that kind, group and address in place, or takes the first
    // free record; false when the table is full.
    static bool Store(LinkMemory& memory, const LinkRecord& record);
    // Frees every record in use for that group and address.
    static void Remove(LinkMemory& memory, std::uint8_t group, DeviceAddress address);

private:
    bool modemWaiting_ = false;
    std::uint8_t modemCode_ = 0;
    std::uint8_t modemGroup_ = 0;
    bool deviceWaiting_ = false;
    DeviceAddress device_;
    std::uint8_t deviceGroup_ = 0;
};

}  // namespace trxsim
