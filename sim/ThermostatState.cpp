/*
 * Holds a thermostat's registers and turns them into the bytes it reports. ModeByte and
 * StatusFlags pack fields into single bytes, DataReport lays them out in report order, and
 * ChangesSince compares two Reportable lists entry by entry to find the reports a change owes. A
 * unit change converts the temperature and both set points together, so all three stay in one
 * unit.
 */
#include "sim/ThermostatState.h"

#include <cmath>

namespace trxsim {

namespace {
// Works in tenths and rounds to nearest: 215 (21.5 °C) times 9/5 is 387, plus 320 gives 707, that
// is 70.7 °F.
int ToFahrenheitTenths(int celsiusTenths) { return static_cast<int>(std::lround(celsiusTenths * 9 / 5.0 + 320)); }
// The inverse, e.g. 707 gives (707 - 320) * 5 / 9 = 215.
int ToCelsiusTenths(int fahrenheitTenths) { return static_cast<int>(std::lround((fahrenheitTenths - 320) * 5 / 9.0)); }
// Halves round away from zero, so 245 tenths give 25 degrees.
std::uint8_t WholeDegrees(int tenths) { return static_cast<std::uint8_t>(std::lround(tenths / 10.0)); }
}

bool ThermostatState::ApplyModeCommand(std::uint8_t cmd2)
{
    switch (cmd2) {
    case 0x04: system = SystemMode::Heat; break;
    case 0x05: system = SystemMode::Cool; break;
    case 0x06: system = SystemMode::Auto; break;
    case 0x07: fanOn = true; break;
    case 0x08: fanOn = false; break;
    // 09 also sets the fan to auto, while 0A keeps the fan setting; both stop heating and cooling.
    case 0x09: system = SystemMode::Off; fanOn = false; heating = cooling = false; break;
    case 0x0A: system = SystemMode::Off; heating = cooling = false; break;
    case 0x0B: SetCelsius(false); break;
    case 0x0C: SetCelsius(true); break;
    default: return false;
    }
    return true;
}

void ThermostatState::SetCelsius(bool value)
{
    if (value == celsius) return;
    auto convert = [value](int tenths) { return value ? ToCelsiusTenths(tenths) : ToFahrenheitTenths(tenths); };
    temperatureTenths = convert(temperatureTenths);
    // Set points go through tenths and are rounded back to whole degrees: 24 °C gives 240, then
    // 752, then 75 °F.
    coolSetpoint = WholeDegrees(convert(coolSetpoint * 10));
    heatSetpoint = WholeDegrees(convert(heatSetpoint * 10));
    celsius = value;
}

std::uint8_t ThermostatState::ModeByte() const
{
    // Heat with the fan on gives 0x21.
    return static_cast<std::uint8_t>((static_cast<int>(system) << 4) | (fanOn ? 1 : 0));
}

std::uint8_t ThermostatState::StatusFlags() const
{
    return static_cast<std::uint8_t>((cooling ? 0x01 : 0) | (heating ? 0x02 : 0) | (energySaving ? 0x04 : 0) |
                                     (celsius ? 0x08 : 0));
}

std::array<std::uint8_t, 14> ThermostatState::DataReport(const std::tm& now) const
{
    // Masked to 16 bits so a negative reading goes out as two's complement, e.g. -50 tenths gives
    // FF CE.
    const unsigned temperature = static_cast<unsigned>(temperatureTenths) & 0xFFFF;
    return {0x00,
            0x03,
            static_cast<std::uint8_t>(now.tm_wday),
            static_cast<std::uint8_t>(now.tm_hour),
            static_cast<std::uint8_t>(now.tm_min),
            ModeByte(),
            coolSetpoint,
            humidity,
            static_cast<std::uint8_t>(temperature >> 8),
            static_cast<std::uint8_t>(temperature),
            StatusFlags(),
            heatSetpoint,
            static_cast<std::uint8_t>(((setback & 0x0F) << 4) | (minimumOnOff & 0x0F)),
            0x00};
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> ThermostatState::Reportable() const
{
    // The temperature is reported in whole degrees, so a change that rounds to the same degree
    // owes no report.
    return {{0x6E, WholeDegrees(temperatureTenths)},
            {0x6F, humidity},
            {0x70, ModeByte()},
            {0x71, coolSetpoint},
            {0x72, heatSetpoint}};
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> ThermostatState::ChangesSince(const ThermostatState& before) const
{
    std::vector<std::pair<std::uint8_t, std::uint8_t>> changes;
    const auto old = before.Reportable();
    const auto now = Reportable();
    // Pairs entries by position, which holds because Reportable always returns the same five keys
    // in the same order.
    for (std::size_t i = 0; i < now.size(); ++i)
        if (now[i].second != old[i].second) changes.push_back(now[i]);
    return changes;
}

}  // namespace trxsim
