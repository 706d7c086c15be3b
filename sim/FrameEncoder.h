#pragma once
// Builds what the modem writes to the hub: its messages (start byte included) and
// the data that some echoes carry.
#include <array>
#include <cstdint>

#include "sim/Bytes.h"
#include "sim/Identity.h"
#include "sim/LineMessage.h"

namespace trxsim {

class FrameEncoder {
public:
    // 50 for a standard message, 51 for an extended one (by its ExtendedFlag).
    static Bytes DeviceMessage(const LineMessage& message);
    static Bytes LinkingCompleted(std::uint8_t linkCode, std::uint8_t group, DeviceAddress device,
                                  const Identity& identity);
    static Bytes ButtonEvent(std::uint8_t event);
    static Bytes UserReset();
    static Bytes GroupCleanupFailed(std::uint8_t group, DeviceAddress device);
    static Bytes GroupCleanupStatus(bool allSent);
    static Bytes LinkMemoryRecord(std::uint16_t memoryAddress, const std::array<std::uint8_t, 8>& record);

    // The data after the echoed id of "get modem info" and "get configuration".
    static Bytes ModemInfoEchoData(DeviceAddress modem, const Identity& identity);
    static Bytes ConfigurationEchoData(std::uint8_t configFlags, std::uint8_t linkDelta);
};

}  // namespace trxsim
