#pragma once
// A thermostat's registers, the commands that change them and the data report.
#include <array>
#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

namespace trxsim {

class ThermostatState {
public:
    enum class SystemMode : std::uint8_t { Off = 0, Auto = 1, Heat = 2, Cool = 3 };

    SystemMode system = SystemMode::Off;
    bool fanOn = false;
    bool celsius = true;
    std::uint8_t coolSetpoint = 24;  // degrees of the display unit
    std::uint8_t heatSetpoint = 20;
    int temperatureTenths = 215;  // tenths of a degree of the display unit
    std::uint8_t humidity = 40;   // percent
    bool energySaving = false;
    // Whether the heating or the cooling runs now: the thermostat's own decision,
    // set from outside (house file, control API); turning the system off stops both.
    bool heating = false;
    bool cooling = false;
    std::uint8_t setback = 3;        // degrees, 0..15
    std::uint8_t minimumOnOff = 1;   // minutes, 0..15
    bool reporting = false;          // status changes go to the modem

    // Cmd2 of a mode command (6B); false for a value that is not one.
    bool ApplyModeCommand(std::uint8_t cmd2);
    // Converts the set points and the temperature to the new display unit.
    void SetCelsius(bool value);

    // Bits 7-4 system mode, bits 3-0 fan mode, as in the data report.
    std::uint8_t ModeByte() const;
    std::uint8_t StatusFlags() const;
    // Data1..Data13 of the data report; Data14 is left for the checksum.
    std::array<std::uint8_t, 14> DataReport(const std::tm& now) const;

    // The values a thermostat reports when they change, keyed by their Cmd1.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> Reportable() const;
    // The reports owed for the change from before to now, in Cmd1 order.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> ChangesSince(const ThermostatState& before) const;
};

}  // namespace trxsim
