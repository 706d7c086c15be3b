#include "sim/ModemSimulator.h"

#include "common/Log.h"
#include "sim/FrameDecoder.h"
#include "sim/FrameEncoder.h"
#include "sim/HexText.h"
#include "sim/WireFormat.h"

namespace trxsim {

ModemSimulator::ModemSimulator(House house, Options options)
    : house_(std::move(house)),
      options_(std::move(options)),
      serial_(*this, faults_, outbox_),
      traffic_(house_, faults_),
      commands_(options_.clock)
{
}

IFrameHandler::Answer ModemSimulator::OnFrame(const Bytes& frame)
{
    Log::Write(Log::Protocol, "trxsim: hub wrote 02 " + HexText::Format(frame));
    SimModem& modem = house_.Modem();
    Answer answer;
    switch (frame[0]) {
    case wire::GetModemInfo:
        answer.echoData = FrameEncoder::ModemInfoEchoData(modem.Address(), modem.GetIdentity());
        break;
    case wire::SendGroupCommand:
        return GroupCommand(frame);
    case wire::SendDeviceMessage:
        return DeviceCommand(frame);
    case wire::StartLinking:
        return StartLinking(frame);
    case wire::CancelLinking:
        linking_.ModemCancel();
        break;
    case wire::SetConfiguration:
        modem.configFlags = frame[1];
        break;
    case wire::GetConfiguration:
        answer.echoData = FrameEncoder::ConfigurationEchoData(modem.configFlags, modem.Links().LinkDelta());
        break;
    case wire::ReadLinkMemory: {
        const std::uint16_t address = static_cast<std::uint16_t>((frame[1] << 8) | frame[2]);
        std::array<std::uint8_t, 8> record{};
        if (!modem.Links().Read(address, record)) record.fill(0);
        Emit(FrameEncoder::LinkMemoryRecord(address, record), std::chrono::milliseconds(0), std::string());
        break;
    }
    case wire::WriteLinkMemory: {
        const std::uint16_t address = static_cast<std::uint16_t>((frame[1] << 8) | frame[2]);
        std::array<std::uint8_t, 8> record;
        for (int k = 0; k < 8; ++k) record[k] = frame[3 + k];
        answer.accepted = modem.Links().Write(address, record);
        break;
    }
    case wire::Beep:
        ++modem.beeps;
        break;
    default:
        answer.accepted = false;
        break;
    }
    return answer;
}

IFrameHandler::Answer ModemSimulator::DeviceCommand(const Bytes& frame)
{
    const LineMessage command = FrameDecoder::DeviceMessage(frame, house_.Modem().Address());
    SimDevice* device = house_.Find(command.to);
    // The modem sends whatever it is given; an absent or silent device just never answers.
    if (!device || faults_.TakeFor(FaultKind::Silent, command.to)) return Answer();
    Fault nak;
    if (faults_.TakeFor(FaultKind::Nak, command.to, &nak)) {
        Transmit(DeviceCommandHandler::Nak(*device, command, nak.code), std::string());
        return Answer();
    }
    const DeviceCommandHandler::Answer reply = commands_.Handle(*device, command);
    for (const LineMessage& message : reply.messages) Transmit(message, std::string());
    if (reply.startsLinking) {
        linking_.DeviceStart(device->Address(), reply.linkGroup);
        CompleteLinking(std::string());
    }
    return Answer();
}

IFrameHandler::Answer ModemSimulator::GroupCommand(const Bytes& frame)
{
    const std::uint8_t group = frame[1];
    const GroupTraffic::Cleanups cleanups = traffic_.ModemGroupCommand(group, frame[2], frame[3]);
    // The group broadcast, then one line slot per cleanup, then the cleanup status.
    Emit(Bytes(), options_.lineDelay, std::string());
    for (std::size_t i = 0; i < cleanups.sent.size(); ++i) Emit(Bytes(), options_.lineDelay, std::string());
    for (DeviceAddress failed : cleanups.failed)
        Emit(FrameEncoder::GroupCleanupFailed(group, failed), options_.lineDelay, std::string());
    Emit(FrameEncoder::GroupCleanupStatus(true), std::chrono::milliseconds(0), std::string());
    return Answer();
}

IFrameHandler::Answer ModemSimulator::StartLinking(const Bytes& frame)
{
    Answer answer;
    answer.accepted = linking_.ModemStart(frame[1], frame[2]);
    if (answer.accepted) CompleteLinking(std::string());
    return answer;
}

void ModemSimulator::CompleteLinking(const std::string& origin)
{
    const std::optional<Linking::Result> result = linking_.TryComplete(house_);
    if (!result) return;
    Emit(FrameEncoder::LinkingCompleted(result->linkCode, result->group, result->device, result->identity),
         options_.lineDelay, origin);
}

bool ModemSimulator::PassesOn(const LineMessage& message) const
{
    const SimModem& modem = house_.Modem();
    // Outside monitor mode: messages addressed to the modem, broadcasts and group messages.
    return message.to == modem.Address() || message.IsBroadcast() || message.IsGroup() || modem.MonitorMode();
}

void ModemSimulator::Transmit(const LineMessage& message, const std::string& origin)
{
    Emit(PassesOn(message) ? FrameEncoder::DeviceMessage(message) : Bytes(), options_.lineDelay, origin);
}

void ModemSimulator::Emit(Bytes bytes, std::chrono::milliseconds delay, const std::string& origin)
{
    if (bytes.empty()) {
        outbox_.Message(std::move(bytes), delay, origin);
        return;
    }
    Fault fault;
    if (faults_.Take(FaultKind::Garbage, &fault)) bytes.insert(bytes.begin(), fault.noise.begin(), fault.noise.end());
    if (bytes.size() > 1 && faults_.Take(FaultKind::Split, &fault)) {
        const std::size_t half = bytes.size() / 2;
        outbox_.Message(Bytes(bytes.begin(), bytes.begin() + half), delay, origin);
        outbox_.Message(Bytes(bytes.begin() + half, bytes.end()), std::chrono::milliseconds(fault.pauseMilliseconds),
                        origin);
        return;
    }
    outbox_.Message(std::move(bytes), delay, origin);
}

std::vector<DeviceAddress> ModemSimulator::Press(SimDevice& device, std::uint8_t group, std::uint8_t cmd1)
{
    const GroupTraffic::Sent sent = traffic_.Press(device, group, cmd1);
    static const char* actions[] = {"on", "fast-on", "off", "fast-off"};
    const std::string action = cmd1 >= 0x11 && cmd1 <= 0x14 ? actions[cmd1 - 0x11] : HexText::Format({cmd1});
    const std::string origin =
        EventName("press " + device.Address().ToString() + " button " + std::to_string(group) + " " + action);
    for (const LineMessage& message : sent.messages) Transmit(message, origin);
    return sent.followed;
}

bool ModemSimulator::HoldSetButton(SimDevice& device, std::uint8_t group)
{
    const std::string origin = EventName("link " + device.Address().ToString());
    Transmit(DeviceCommandHandler::IdentityBroadcast(device), origin);
    linking_.DeviceStart(device.Address(), group);
    const bool modemWaiting = linking_.ModemWaiting();
    CompleteLinking(origin);
    return modemWaiting && !linking_.DeviceWaiting();
}

void ModemSimulator::ThermostatChanged(SimDevice& device, const ThermostatState& before)
{
    const std::string origin = EventName("thermostat " + device.Address().ToString());
    for (const LineMessage& report : DeviceCommandHandler::StatusReports(device, before, house_.Modem().Address()))
        Transmit(report, origin);
}

void ModemSimulator::ModemButton(std::uint8_t event)
{
    Emit(FrameEncoder::ButtonEvent(event), std::chrono::milliseconds(0),
         EventName("modem button " + HexText::Format({event})));
}

void ModemSimulator::ModemUserReset()
{
    Emit(FrameEncoder::UserReset(), std::chrono::milliseconds(0), EventName("modem reset"));
}

std::string ModemSimulator::EventName(const std::string& event)
{
    const int count = ++eventCounts_[event];
    return count == 1 ? event : event + " (" + std::to_string(count) + ")";
}

}  // namespace trxsim
