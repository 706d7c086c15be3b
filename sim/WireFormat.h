#pragma once
// The bytes of docs/wire-protocol.md that more than one class needs.
#include <cstdint>

namespace trxsim {
namespace wire {

constexpr std::uint8_t Start = 0x02;
constexpr std::uint8_t Ack = 0x06;
constexpr std::uint8_t Nak = 0x15;

// Messages from the modem to the hub.
constexpr std::uint8_t StandardReceived = 0x50;
constexpr std::uint8_t ExtendedReceived = 0x51;
constexpr std::uint8_t LinkingCompleted = 0x53;
constexpr std::uint8_t ButtonEvent = 0x54;
constexpr std::uint8_t UserReset = 0x55;
constexpr std::uint8_t GroupCleanupFailed = 0x56;
constexpr std::uint8_t GroupCleanupStatus = 0x58;
constexpr std::uint8_t LinkMemoryRecord = 0x59;

// Commands from the hub to the modem.
constexpr std::uint8_t GetModemInfo = 0x60;
constexpr std::uint8_t SendGroupCommand = 0x61;
constexpr std::uint8_t SendDeviceMessage = 0x62;
constexpr std::uint8_t StartLinking = 0x64;
constexpr std::uint8_t CancelLinking = 0x65;
constexpr std::uint8_t SetConfiguration = 0x6B;
constexpr std::uint8_t GetConfiguration = 0x73;
constexpr std::uint8_t ReadLinkMemory = 0x75;
constexpr std::uint8_t WriteLinkMemory = 0x76;
constexpr std::uint8_t Beep = 0x77;

// MessageFlags bits.
constexpr std::uint8_t FlagBroadcast = 0x80;
constexpr std::uint8_t FlagGroup = 0x40;
constexpr std::uint8_t FlagAck = 0x20;
constexpr std::uint8_t FlagExtended = 0x10;

// Flags of the messages devices send: MaxHops 3, HopsLeft 2.
constexpr std::uint8_t DirectFlags = 0x0B;
constexpr std::uint8_t AckFlags = 0x2B;
constexpr std::uint8_t NakFlags = 0xAB;
constexpr std::uint8_t BroadcastFlags = 0x8B;
constexpr std::uint8_t GroupBroadcastFlags = 0xCB;
constexpr std::uint8_t CleanupFlags = 0x4B;

// TrxConfigFlags: monitor mode passes on every message the modem hears.
constexpr std::uint8_t ConfigMonitor = 0x40;

// LinkCode of "start linking" and "linking completed".
constexpr std::uint8_t LinkModemResponder = 0x00;
constexpr std::uint8_t LinkModemController = 0x01;
constexpr std::uint8_t LinkDeleted = 0xFF;

// Device NAK codes (Cmd2).
constexpr std::uint8_t NakInvalidCommand = 0xFB;
constexpr std::uint8_t NakInvalidChecksum = 0xFD;

// Group in which a thermostat reports its status changes to the modem.
constexpr std::uint8_t ThermostatReportGroup = 0xEF;

}  // namespace wire
}  // namespace trxsim
