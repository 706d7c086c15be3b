#pragma once
// The simulated modem with its house: carries out the hub's commands, lets devices
// answer, and plays what users do in the house. Everything here lives on one thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/DeviceCommandHandler.h"
#include "sim/FaultPlan.h"
#include "sim/GroupTraffic.h"
#include "sim/HostLink.h"
#include "sim/House.h"
#include "sim/Linking.h"
#include "sim/Outbox.h"

namespace trxsim {

class ModemSimulator : public IFrameHandler {
public:
    struct Options {
        // Line time of one power-line message.
        std::chrono::milliseconds lineDelay{150};
        DeviceCommandHandler::Clock clock = DeviceCommandHandler::LocalTime;
    };

    ModemSimulator(House house, Options options);
    ModemSimulator(const ModemSimulator&) = delete;
    ModemSimulator& operator=(const ModemSimulator&) = delete;

    Answer OnFrame(const Bytes& frame) override;

    House& GetHouse() { return house_; }
    FaultPlan& Faults() { return faults_; }
    Outbox& Output() { return outbox_; }
    HostLink& Serial() { return serial_; }
    const Linking& GetLinking() const { return linking_; }
    std::chrono::milliseconds LineDelay() const { return options_.lineDelay; }

    // What users do in the house. Press returns the devices whose loads followed.
    std::vector<DeviceAddress> Press(SimDevice& device, std::uint8_t group, std::uint8_t cmd1);
    // The set button held: the device announces itself and waits to link; true
    // when the link was made at once because the modem was waiting.
    bool HoldSetButton(SimDevice& device, std::uint8_t group);
    // A thermostat's readings changed on its own; it reports what it owes.
    void ThermostatChanged(SimDevice& device, const ThermostatState& before);
    void ModemButton(std::uint8_t event);
    void ModemUserReset();

private:
    Answer DeviceCommand(const Bytes& frame);
    Answer GroupCommand(const Bytes& frame);
    Answer StartLinking(const Bytes& frame);

    // Sends what the modem passes on to the hub after one line delay; what it
    // does not pass on (direct messages between other devices, unless in monitor
    // mode) still takes its line time.
    void Transmit(const LineMessage& message, const std::string& origin);
    bool PassesOn(const LineMessage& message) const;
    // The modem writes a message of its own; garbage and split faults strike here.
    void Emit(Bytes bytes, std::chrono::milliseconds delay, const std::string& origin);
    void CompleteLinking(const std::string& origin);
    // A name for an event the modem reports on its own, unique for the run.
    std::string EventName(const std::string& event);

    House house_;
    const Options options_;
    FaultPlan faults_;
    Outbox outbox_;
    HostLink serial_;
    Linking linking_;
    GroupTraffic traffic_;
    DeviceCommandHandler commands_;
    std::map<std::string, int> eventCounts_;
};

}  // namespace trxsim
