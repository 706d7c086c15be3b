/*
 * Builds a simulated device's replies to a direct command from the modem. Handle applies the
 * checksum rule first, then dispatches on cmd1 to a handler that may change the device's state and
 * append messages to an Answer. Every path starts the Answer with a message carrying ACK or NAK
 * flags, addressed back to the command's sender. A linking request is only flagged in the Answer,
 * for the caller to act on. Thermostat changes produce status reports by comparing a copy taken
 * before the change with the state after it, and the injected clock supplies the time for
 * thermostat data reports.
 */
#include "sim/DeviceCommandHandler.h"

#include "sim/WireFormat.h"

namespace trxsim {

namespace {
// Sends the reply from the device back to whoever sent the command.
LineMessage Reply(const SimDevice& device, const LineMessage& command, std::uint8_t flags, std::uint8_t cmd1,
                  std::uint8_t cmd2)
{
    LineMessage reply;
    reply.from = device.Address();
    reply.to = command.from;
    reply.flags = flags;
    reply.cmd1 = cmd1;
    reply.cmd2 = cmd2;
    return reply;
}

// An ACK echoes the command's cmd1; cmd2 carries either the requested value or the command's own
// cmd2.
LineMessage Ack(const SimDevice& device, const LineMessage& command, std::uint8_t cmd2)
{
    return Reply(device, command, wire::AckFlags, command.cmd1, cmd2);
}

// SealChecksum runs after data is filled in, so the checksum covers the final data bytes.
LineMessage ExtendedReply(const SimDevice& device, const LineMessage& command, const std::array<std::uint8_t, 14>& data)
{
    LineMessage reply = Reply(device, command, wire::DirectFlags | wire::FlagExtended, command.cmd1, 0x00);
    reply.data = data;
    reply.SealChecksum();
    return reply;
}

// Commands that devices which check the checksum take only in the extended form.
bool IsChecksumCommand(std::uint8_t cmd1)
{
    // These are the cmd1 values that Handle routes to linking, HandleExtendedData,
    // HandleLinkMemory and HandleThermostat.
    return cmd1 == 0x09 || cmd1 == 0x2E || cmd1 == 0x2F || cmd1 == 0x6B || cmd1 == 0x6C || cmd1 == 0x6D;
}
}

DeviceCommandHandler::DeviceCommandHandler(Clock clock) : clock_(std::move(clock)) {}

// localtime_r fills a caller-owned tm, not a shared static buffer; this is the default clock.
std::tm DeviceCommandHandler::LocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

LineMessage DeviceCommandHandler::Nak(const SimDevice& device, const LineMessage& command, std::uint8_t code)
{
    return Reply(device, command, wire::NakFlags, command.cmd1, code);
}

LineMessage DeviceCommandHandler::IdentityBroadcast(const SimDevice& device)
{
    const Identity& id = device.GetIdentity();
    LineMessage message;
    message.from = device.Address();
    // The to field carries category, subcategory and firmware rather than a device address; for
    // example, 05, 0B and 45 give 05.0B.45.
    message.to = DeviceAddress(id.category, id.subcategory, id.firmware);
    message.flags = wire::BroadcastFlags;
    // Devices that only send (sensors, remotes) announce themselves as controllers.
    message.cmd1 = device.Kind().load || device.Kind().thermostat ? 0x01 : 0x02;
    message.cmd2 = 0x00;
    return message;
}

DeviceCommandHandler::Answer DeviceCommandHandler::Handle(SimDevice& device, const LineMessage& command) const
{
    Answer answer;
    // A device that needs the checksum NAKs an extended command whose checksum fails, and also
    // NAKs a standard command whose cmd1 is a checksum command; other devices skip this check.
    if (device.NeedsChecksum() &&
        (command.Extended() ? !command.ChecksumValid() : IsChecksumCommand(command.cmd1))) {
        answer.messages.push_back(Nak(device, command, wire::NakInvalidChecksum));
        return answer;
    }
    switch (command.cmd1) {
    case 0x0D:
        // Answers with the device's engine version in cmd2.
        answer.messages.push_back(Ack(device, command, device.engineVersion));
        break;
    case 0x10:
        // ACK first, then the identity broadcast, in the order Answer promises.
        answer.messages.push_back(Ack(device, command, command.cmd2));
        answer.messages.push_back(IdentityBroadcast(device));
        break;
    case 0x09:
        answer.messages.push_back(Ack(device, command, command.cmd2));
        // Only acknowledges and records the group; entering linking mode is left to whoever reads
        // startsLinking.
        answer.startsLinking = true;
        answer.linkGroup = command.cmd2;
        break;
    case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19:
        HandleLoad(device, command, answer);
        break;
    case 0x1F:
        // A cmd2 of 00 returns the operating flags and 01 the link delta; any other value is
        // NAKed.
        if (command.cmd2 == 0x00)
            answer.messages.push_back(Ack(device, command, device.operatingFlags));
        else if (command.cmd2 == 0x01)
            answer.messages.push_back(Ack(device, command, device.Links().LinkDelta()));
        else
            answer.messages.push_back(Nak(device, command, wire::NakInvalidCommand));
        break;
    case 0x30:
        answer.messages.push_back(Ack(device, command, command.cmd2));
        break;
    case 0x2E:
        HandleExtendedData(device, command, answer);
        break;
    case 0x2F:
        HandleLinkMemory(device, command, answer);
        break;
    case 0x6B: case 0x6C: case 0x6D:
        HandleThermostat(device, command, answer);
        break;
    default:
        answer.messages.push_back(Nak(device, command, wire::NakInvalidCommand));
        break;
    }
    return answer;
}

void DeviceCommandHandler::HandleLoad(SimDevice& device, const LineMessage& command, Answer& answer) const
{
    // An extended command with data[0] equal to 02 targets the fan when the device has one;
    // otherwise the main load is used, including for a fan command sent to a device with no fan.
    const bool fanCommand = command.Extended() && command.data[0] == 0x02;
    // A cmd2 of 03 returns the fan level; 00 returns the link delta in cmd1 and the main level in
    // cmd2. Each needs the matching load, otherwise the answer is a NAK.
    if (command.cmd1 == 0x19) {
        if (command.cmd2 == 0x03 && device.HasLoad(SimDevice::FanLoad))
            answer.messages.push_back(Ack(device, command, device.Level(SimDevice::FanLoad)));
        else if (command.cmd2 == 0x00 && device.HasLoad(SimDevice::MainLoad))
            answer.messages.push_back(Reply(device, command, wire::AckFlags, device.Links().LinkDelta(), device.Level()));
        else
            answer.messages.push_back(Nak(device, command, wire::NakInvalidCommand));
        return;
    }
    const int load = fanCommand && device.HasLoad(SimDevice::FanLoad) ? SimDevice::FanLoad : SimDevice::MainLoad;
    // Operate decides whether the command suits that load; a false return becomes a NAK.
    if (!device.Operate(load, command.cmd1, command.cmd2)) {
        answer.messages.push_back(Nak(device, command, wire::NakInvalidCommand));
        return;
    }
    // Only cmd1 0x11 on the main load reports the resulting level; every other accepted command
    // echoes its cmd2.
    const bool reportsLevel = command.cmd1 == 0x11 && load == SimDevice::MainLoad;
    answer.messages.push_back(Ack(device, command, reportsLevel ? device.Level(load) : command.cmd2));
}

void DeviceCommandHandler::HandleExtendedData(SimDevice& device, const LineMessage& command, Answer& answer) const
{
    if (!command.Extended()) {
        answer.messages.push_back(Nak(device, command, wire::NakInvalidCommand));
        return;
    }
    // Null for devices without a thermostat, which sends subcommands 02 and 08 down to the NAK.
    ThermostatState* thermostat = device.Thermostat();
    // data[1] selects the request: 00 reports ramp rate, default on level and LED brightness; 02
    // sends the thermostat data report for the clock's time; 08 turns status reporting on.
    switch (command.data[1]) {
    case 0x00:
        answer.messages.push_back(Ack(device, command, command.cmd2));
        answer.messages.push_back(ExtendedReply(device, command,
                                                {0x00, 0x01, device.rampRate, device.defaultOnLevel,
                                                 device.ledBrightness, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        return;
    case 0x02:
        if (!thermostat) break;
        answer.messages.push_back(Ack(device, command, command.cmd2));
        answer.messages.push_back(ExtendedReply(device, command, thermostat->DataReport(clock_())));
        return;
    case 0x08:
        if (!thermostat) break;
        thermostat->reporting = true;
        answer.messages.push_back(Ack(device, command, command.cmd2));
        return;
    default:
        break;
    }
    answer.messages.push_back(Nak(device, command, wire::NakInvalidCommand));
}

void DeviceCommandHandler::HandleLinkMemory(SimDevice& device, const LineMessage& command, Answer& answer) const
{
    // The record address is big-endian in data[2] and data[3]; for example, 0F FF gives 0x0FFF.
    const std::uint16_t address = static_cast<std::uint16_t>((command.data[2] << 8) | command.data[3]);
    // A data[1] of 00 reads and 02 writes; anything else, or a standard-length command, is NAKed.
    if (!command.Extended() || (command.data[1] != 0x00 && command.data[1] != 0x02)) {
        answer.messages.push_back(Nak(device, command, wire::NakInvalidCommand));
        return;
    }
    if (command.data[1] == 0x02) {
        std::array<std::uint8_t, 8> record;
        for (int k = 0; k < 8; ++k) record[k] = command.data[5 + k];
        // A write must give a length of 8 in data[4]. The record is data[5] to data[12], and a
        // refusal from Links().Write also gives a NAK.
        if (command.data[4] != 0x08 || !device.Links().Write(address, record))
            answer.messages.push_back(Nak(device, command, wire::NakInvalidCommand));
        else
            answer.messages.push_back(Ack(device, command, command.cmd2));
        return;
    }

    // A read goes down from the address until the first record never used, or for
    // the number of records asked for; running off the memory ends with a zero record.
    answer.messages.push_back(Ack(device, command, command.cmd2));
    // data[4] is the number of records; zero means read until a stop condition.
    const int wanted = command.data[4];
    for (int i = 0; wanted == 0 || i < wanted; ++i) {
        // Records are 8 bytes and the walk goes downward; for example, from 0x0FFF the second
        // record is at 0x0FF7.
        const std::uint16_t at = static_cast<std::uint16_t>(address - 8 * i);
        std::array<std::uint8_t, 8> record{};
        const bool inside = device.Links().Read(at, record);
        // Each reply repeats the address read, with data[4] zero and the record in data[5] to
        // data[12]; an address outside the memory still yields one reply, carrying the zero
        // record.
        std::array<std::uint8_t, 14> data{0x00, 0x01, std::uint8_t(at >> 8), std::uint8_t(at), 0x00};
        for (int k = 0; k < 8; ++k) data[5 + k] = record[k];
        answer.messages.push_back(ExtendedReply(device, command, data));
        // Stops after a record outside the memory or one marking the end of the table, even if
        // fewer than wanted were sent.
        if (!inside || LinkRecord::FromBytes(record.data()).EndOfTable()) break;
    }
}

void DeviceCommandHandler::HandleThermostat(SimDevice& device, const LineMessage& command, Answer& answer) const
{
    ThermostatState* thermostat = device.Thermostat();
    if (!thermostat) {
        answer.messages.push_back(Nak(device, command, wire::NakInvalidCommand));
        return;
    }
    // A copy of the state before the change, which StatusReports compares with the new state.
    const ThermostatState before = *thermostat;
    if (command.cmd1 == 0x6B) {
        // Only the mode command can be refused; setpoints take cmd2 exactly as given.
        if (!thermostat->ApplyModeCommand(command.cmd2)) {
            answer.messages.push_back(Nak(device, command, wire::NakInvalidCommand));
            return;
        }
    } else if (command.cmd1 == 0x6C) {
        thermostat->coolSetpoint = command.cmd2;
    } else {
        thermostat->heatSetpoint = command.cmd2;
    }
    answer.messages.push_back(Ack(device, command, command.cmd2));
    // Reports follow the ACK and go to the command's sender.
    for (const LineMessage& report : StatusReports(device, before, command.from)) answer.messages.push_back(report);
}

std::vector<LineMessage> DeviceCommandHandler::StatusReports(const SimDevice& device, const ThermostatState& before,
                                                             DeviceAddress modem)
{
    std::vector<LineMessage> reports;
    const ThermostatState* thermostat = device.Thermostat();
    // A negative result from Find means the link table has no matching record, so nothing is
    // reported.
    if (!thermostat || !thermostat->reporting || device.Links().Find(true, wire::ThermostatReportGroup, modem) < 0)
        return reports;
    // One report per change, with the pair's first value as cmd1 and the second as cmd2.
    for (const auto& change : thermostat->ChangesSince(before)) {
        LineMessage report;
        report.from = device.Address();
        report.to = modem;
        report.flags = wire::CleanupFlags;
        report.cmd1 = change.first;
        report.cmd2 = change.second;
        reports.push_back(report);
    }
    return reports;
}

}  // namespace trxsim
