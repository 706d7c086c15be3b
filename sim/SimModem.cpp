/*
 * Sets up the modem's link memory: 1024 records from base 0x3FFF, lowest byte first, unlike a
 * device's table.
 */
#include "sim/SimModem.h"

namespace trxsim {

namespace {
constexpr std::uint16_t ModemLinkBase = 0x3FFF;
constexpr int ModemLinkRecords = 1024;
}

SimModem::SimModem(DeviceAddress address, Identity identity)
    : address_(address), identity_(identity), links_(ModemLinkBase, ModemLinkRecords, LinkMemory::Layout::LowestByteFirst)
{
}

}  // namespace trxsim
