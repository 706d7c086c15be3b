/*
 * Builds each modem-to-hub message as a byte vector that begins with the start byte and the
 * message id, followed by its fields in a fixed order. Two helpers instead build only the data
 * that follows an echoed id, with no start byte or id. Addresses are appended through
 * DeviceAddress::AppendTo, and the one multi-byte number is written high byte first.
 */
#include "sim/FrameEncoder.h"

#include "sim/WireFormat.h"

namespace trxsim {

Bytes FrameEncoder::DeviceMessage(const LineMessage& message)
{
    // The received id is chosen by the extended flag, the same test that decides below whether the
    // data bytes follow.
    Bytes bytes{wire::Start, message.Extended() ? wire::ExtendedReceived : wire::StandardReceived};
    // The sender comes before the receiver, then flags, cmd1 and cmd2.
    message.from.AppendTo(bytes);
    message.to.AppendTo(bytes);
    bytes.push_back(message.flags);
    bytes.push_back(message.cmd1);
    bytes.push_back(message.cmd2);
    if (message.Extended()) bytes.insert(bytes.end(), message.data.begin(), message.data.end());
    return bytes;
}

Bytes FrameEncoder::LinkingCompleted(std::uint8_t linkCode, std::uint8_t group, DeviceAddress device,
                                     const Identity& identity)
{
    Bytes bytes{wire::Start, wire::LinkingCompleted, linkCode, group};
    device.AppendTo(bytes);
    bytes.insert(bytes.end(), {identity.category, identity.subcategory, identity.firmware});
    return bytes;
}

Bytes FrameEncoder::ButtonEvent(std::uint8_t event) { return {wire::Start, wire::ButtonEvent, event}; }

Bytes FrameEncoder::UserReset() { return {wire::Start, wire::UserReset}; }

Bytes FrameEncoder::GroupCleanupFailed(std::uint8_t group, DeviceAddress device)
{
    // The byte after the id is always 0x01 here; the group and the device address follow it.
    Bytes bytes{wire::Start, wire::GroupCleanupFailed, 0x01, group};
    device.AppendTo(bytes);
    return bytes;
}

Bytes FrameEncoder::GroupCleanupStatus(bool allSent)
{
    // The status byte is Ack when every cleanup was sent and Nak otherwise.
    return {wire::Start, wire::GroupCleanupStatus, allSent ? wire::Ack : wire::Nak};
}

Bytes FrameEncoder::LinkMemoryRecord(std::uint16_t memoryAddress, const std::array<std::uint8_t, 8>& record)
{
    // The memory address goes high byte first, so 0x0FF8 gives 0F F8, followed by the eight record
    // bytes.
    Bytes bytes{wire::Start, wire::LinkMemoryRecord, std::uint8_t(memoryAddress >> 8), std::uint8_t(memoryAddress)};
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

Bytes FrameEncoder::ModemInfoEchoData(DeviceAddress modem, const Identity& identity)
{
    // There is no start byte or id, because the caller writes this data after its echo of the
    // command.
    Bytes bytes;
    modem.AppendTo(bytes);
    bytes.insert(bytes.end(), {identity.category, identity.subcategory, identity.firmware});
    return bytes;
}

Bytes FrameEncoder::ConfigurationEchoData(std::uint8_t configFlags, std::uint8_t linkDelta)
{
    // Three bytes: the configuration flags, the link delta and a trailing zero.
    return {configFlags, linkDelta, 0x00};
}

}  // namespace trxsim
