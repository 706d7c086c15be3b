#include "HAPeng/Characteristics.h"

#include <cmath>
#include <cstring>

#include "HAPeng/Logx.h"
#include "HAPeng/engine/Rounding.h"

const int HK_TO_ZEVRA_TARGET_HC[4] = {0, 2, 3, 1};
const int ZEVRA_TO_HK_TARGET_HC[4] = {0, 3, 1, 2};

float tempVerify(float value, float tempMode) { return tempMode == 1 ? (value - 32) * 0.5555556f : value; }

float compute_fan_speed_step_zevra_to_hk(int level)
{
    if (level == 0) return 0;
    if (level > 0 && level <= 127) return 49;
    if (level > 0 && level <= 254) return 99;
    if (level == 255) return 100;
    return 0;
}

float compute_fan_speed_step_hk_to_zevra(float speed)
{
    if (speed == 0) return 0;
    if (speed > 0 && speed <= 49) return 63.75f;
    if (speed > 0 && speed <= 99) return 191.25f;
    if (speed > 0 && speed <= 100) return 255;
    return 0;
}

namespace {
using S = HAPEngine_SrvStatus;

std::string Key(const std::string& device, const char* name) { return BridgeState::Device(device, name); }
}

Characteristics::Characteristics(BridgeState& state, ZevraHub& hub, Notifier notify)
    : state_(state), hub_(hub), notify_(std::move(notify))
{
}

int Characteristics::IndexOf(unsigned aid) const
{
    auto index = state_.Float(std::to_string(aid));
    if (!index) {
        logx(1, "HAPeng map_accessoryid_to_index does not map");
        return -1;
    }
    int i = static_cast<int>(*index);
    if (!table_ || i < 0 || i >= static_cast<int>(table_->size()) || (*table_)[i].aId != aid) {
        logx(1, "HAPeng map_accessoryid_to_index found index = " + std::to_string(i) + " but it does not map");
        return -1;
    }
    return i;
}

std::string Characteristics::DeviceOf(unsigned aid) const
{
    int index = IndexOf(aid);
    return index < 0 ? std::string() : (*table_)[index].serialNumber;
}

std::string Characteristics::Prologue(const char* handler, unsigned aid, int s) const
{
    logx(2, std::string("HAP CharDescs->") + handler + " aId=" + std::to_string(aid) + " sId=" + std::to_string(s));
    std::string device = DeviceOf(aid);
    if (device.empty()) logx(1, "HAPeng unable to determine index");
    return device;
}

bool Characteristics::Command(Send send, const std::string& device, const std::string& key, const std::string& extra)
{
    if (send == Send::No) return true;
    return hub_.Command(device, key, extra).Succeeded();
}

void Characteristics::Notify(unsigned aid, int s, const std::string& suffix, int fallback)
{
    auto index = state_.Float(BridgeState::Characteristic(aid, s, suffix));
    int characteristic = index ? static_cast<int>(*index) : fallback;
    if (characteristic < 0) {
        logx(1, "HAPeng no characteristic index for " + suffix + ", no notification");
        return;
    }
    logx(2, "HAPeng notify " + suffix.substr(1) + " characteristic aid=" + std::to_string(aid));
    if (notify_) notify_(aid, s, characteristic);
}

HAPEngine_SrvStatus Characteristics::setPower(unsigned aid, int s, bool on, Send send)
{
    std::string d = Prologue("setPower", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    bool current = state_.FloatOr(Key(d, "OnLevel"), 0) != 0;
    if (current == on) {
        logx(2, "HAPeng no change, return");
        return HAPEngine_SrvStatus_EOKNOCHANGE;
    }
    logx(2, "HAPeng setPower ------------> about to turn on/off power");
    if (!Command(send, d, on ? "On" : "Off")) {
        logx(1, "HAPeng unsucessful call to send_zevra_cmd_on");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    state_.SetFloat(Key(d, "OnLevel"), on ? 255 : 0);
    logx(2, on ? "HAPeng persist on state" : "HAPeng persist off state");
    Notify(aid, s, "_Power");
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getPower(unsigned aid, int s, bool* value)
{
    std::string d = Prologue("getPower", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    auto level = state_.Float(Key(d, "OnLevel"));
    if (!level) logx(2, "HAPeng couldn't find current OnLevel");
    *value = level && *level != 0;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::setLBPower(unsigned aid, int s, bool on)
{
    std::string d = Prologue("setLBPower", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    bool current = state_.FloatOr(Key(d, "LBPower"), 0) != 0;
    if (current == on) {
        logx(2, "HAPeng setLBPower no change in value, do nothing, return");
        return HAPEngine_SrvStatus_EOKNOCHANGE;
    }
    int level = 0;
    float saved = 0;
    if (on) {
        auto restore = state_.Float(Key(d, "OnLevelSaved"));
        if (restore && *restore > 0) {
            level = static_cast<int>(hapengine::RoundToLong(*restore * 255 / 100));
            logx(2, "HAPeng restoring current_saved_on_level = " + std::to_string(level));
        } else {
            level = 255;
            logx(2, "HAPeng setLBPower cannot restore a saved OnLevel, default to 255");
        }
    } else {
        saved = state_.FloatOr(Key(d, "OnLevel"), 100);
    }
    if (!Command(Send::Yes, d, "On", "&OnLevel=" + std::to_string(level))) {
        logx(1, "HAPeng unsucessful call to send_zevra_cmd_dim");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    if (on) {
        state_.SetFloat(Key(d, "OnLevel"), hapengine::RoundHalfAway(level * 100.0f / 255));
    } else if (saved > 0) {
        state_.SetFloat(Key(d, "OnLevelSaved"), saved);
    }
    state_.SetFloat(Key(d, "LBPower"), on ? 1 : 0);
    Notify(aid, s, "_Power");
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::setManualLBPower(unsigned aid, int s, bool on)
{
    std::string d = Prologue("setManualLBPower", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    if (on) {
        auto saved = state_.Float(Key(d, "OnLevelSaved"));
        if (!saved || *saved <= 0) logx(2, "HAPeng setLBPower cannot restore a saved OnLevel, default to 100");
        state_.SetFloat(Key(d, "LBPower"), 1);
        state_.SetFloat(Key(d, "OnLevel"), saved && *saved > 0 ? *saved : 100);
    } else {
        float level = state_.FloatOr(Key(d, "OnLevel"), 0);
        // Only a level that was on is worth restoring later.
        if (level > 0) state_.SetFloat(Key(d, "OnLevelSaved"), level);
        state_.SetFloat(Key(d, "LBPower"), 0);
        state_.SetFloat(Key(d, "OnLevel"), 0);
    }
    Notify(aid, s, "_Power", 0);
    Notify(aid, s, "_Brightness", 1);
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getLBPower(unsigned aid, int s, bool* value)
{
    std::string d = Prologue("getLBPower", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    *value = state_.FloatOr(Key(d, "LBPower"), 0) != 0;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::setBrightness(unsigned aid, int s, int value)
{
    std::string d = Prologue("setBrightness", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    if (value < 0 || value > 100) {
        logx(1, "HAPeng characteristic for Brightness is out of range");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    bool on = state_.FloatOr(Key(d, "LBPower"), 0) == 1;
    if (!on) {
        // A light that is off keeps the brightness for its next power-on.
        float saved = state_.FloatOr(Key(d, "OnLevelSaved"), -1);
        state_.SetFloat(Key(d, "OnLevel"), value);
        if (saved == value) return HAPEngine_SrvStatus_EOKNOCHANGE;
        state_.SetFloat(Key(d, "OnLevelSaved"), value);
        Notify(aid, s, "_Brightness");
        return HAPEngine_SrvStatus_EOK;
    }
    float current = state_.FloatOr(Key(d, "OnLevel"), 0);
    if (std::fabs(value - current) < 2) {
        logx(2, "HAPeng setBrightness no change, check if power is off to compare with OnLevelSaved");
        Notify(aid, s, "_Brightness");
        return HAPEngine_SrvStatus_EOKNOCHANGE;
    }
    logx(2, "HAPeng setBrightness values have changed, update dwserver");
    if (!Command(Send::Yes, d, "On", "&OnLevel=" + std::to_string(value * 255 / 100))) {
        logx(1, "HAPeng unsucessful call to send_zevra_cmd_dim");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    state_.SetFloat(Key(d, "OnLevel"), value);
    Notify(aid, s, "_Brightness");
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getBrightness(unsigned aid, int s, int* value)
{
    std::string d = Prologue("getBrightness", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    *value = static_cast<int>(state_.FloatOr(Key(d, "OnLevel"), 0));
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::setFanPower(unsigned aid, int s, bool on)
{
    std::string d = Prologue("setFanPower", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    bool current = state_.FloatOr(Key(d, "FanPower"), 0) != 0;
    if (current == on) {
        logx(2, "HAPeng setFanPower no change in value, do nothing, return");
        return HAPEngine_SrvStatus_EOKNOCHANGE;
    }
    int level = 0;
    float speed = 0;
    if (on) {
        auto saved = state_.Float(Key(d, "FanLevelSaved"));
        if (saved && *saved > 0) {
            speed = *saved;
            level = static_cast<int>(compute_fan_speed_step_hk_to_zevra(speed));
        } else {
            logx(2, "HAPeng setFanPower cannot restore a saved FanLevel, default to 255");
            speed = 100;
            level = 255;
        }
    }
    float running = state_.FloatOr(Key(d, "FanLevel"), 100);
    if (!Command(Send::Yes, d, "SetFanLevel", "&value=" + std::to_string(level))) {
        logx(1, "HAPeng unsucessful call to send_zevra_cmd_fanlevel");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    if (on) {
        state_.SetFloat(Key(d, "FanLevel"), speed);
    } else if (running > 0) {
        state_.SetFloat(Key(d, "FanLevelSaved"), running);
    }
    state_.SetFloat(Key(d, "FanPower"), on ? 1 : 0);
    Notify(aid, s, "_FanPower");
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getFanPower(unsigned aid, int s, bool* value)
{
    std::string d = Prologue("getFanPower", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    *value = state_.FloatOr(Key(d, "FanPower"), 0) != 0;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::setFanSpeed(unsigned aid, int s, float speed)
{
    std::string d = Prologue("setFanSpeed", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    if (speed < 0 || speed > 100) {
        logx(1, "HAPeng characteristic for Fan Speed is out of range");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    bool on = state_.FloatOr(Key(d, "FanPower"), 0) == 1;
    if (!on) {
        // Stored for the next power-on rather than dropped.
        if (state_.FloatOr(Key(d, "FanLevelSaved"), -1) == speed) return HAPEngine_SrvStatus_EOKNOCHANGE;
        state_.SetFloat(Key(d, "FanLevelSaved"), speed);
        Notify(aid, s, "_FanSpeed");
        return HAPEngine_SrvStatus_EOK;
    }
    if (state_.FloatOr(Key(d, "FanLevel"), -1) == speed) return HAPEngine_SrvStatus_EOKNOCHANGE;
    int level = static_cast<int>(compute_fan_speed_step_hk_to_zevra(speed));
    if (!Command(Send::Yes, d, "SetFanLevel", "&value=" + std::to_string(level))) {
        logx(1, "HAPeng unsucessful call to send_zevra_cmd_fanlevel");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    state_.SetFloat(Key(d, "FanLevel"), speed);
    Notify(aid, s, "_FanSpeed");
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getFanSpeed(unsigned aid, int s, float* value)
{
    std::string d = Prologue("getFanSpeed", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    bool on = state_.FloatOr(Key(d, "FanPower"), 0) == 1;
    *value = state_.FloatOr(Key(d, on ? "FanLevel" : "FanLevelSaved"), 0);
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::setTempUnits(unsigned aid, int s, int units, Send send)
{
    std::string d = Prologue("setTempUnits", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    if (units < 0 || units > 1) {
        logx(1, "HAPeng characteristic for TempUnits is out of range");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    if (state_.FloatOr(Key(d, "Device.TempMode"), 1) == units) return HAPEngine_SrvStatus_EOKNOCHANGE;
    logx(2, "HAPeng updating TempUnits");
    const char* key = units == 0 ? "SetUnitsC" : "SetUnitsF";
    if (!Command(send, d, key)) {
        logx(1, std::string("HAPeng unsucessful call to send_zevra_cmd ") + key);
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    state_.SetFloat(Key(d, "Device.TempMode"), units);
    Notify(aid, s, "_TempUnits");
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getTempUnits(unsigned aid, int s, int* value)
{
    std::string d = Prologue("getTempUnits", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    auto mode = state_.Float(Key(d, "Device.TempMode"));
    if (!mode) {
        logx(1, "couldn't find the TempMode.  return");
        return HAPEngine_SrvStatus_EBUSY;
    }
    *value = *mode == 1 ? 1 : 0;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::setTargetTemp(unsigned aid, int s, float celsius, Send send)
{
    std::string d = Prologue("setTargetTemp", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    if (celsius < 10.0f || celsius > 38.0f) {
        logx(1, "HAPeng characteristic for Target Temperature is out of range");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    float tempMode = state_.FloatOr(Key(d, "Device.TempMode"), 1);
    float sysMode = state_.FloatOr(Key(d, "Device.SysMode"), -1);
    const char* key;
    const char* setpoint;
    if (sysMode == 2) {
        key = "SetCoolSetpoint";
        setpoint = "Device.CoolSetpoint";
    } else if (sysMode == 1) {
        key = "SetHeatSetpoint";
        setpoint = "Device.HeatSetpoint";
    } else {
        logx(2, "HAPeng status no change, returning");
        return HAPEngine_SrvStatus_EOKNOCHANGE;
    }
    float value = tempMode == 1 ? celsius * 1.8f + 32 : celsius;
    int whole = static_cast<int>(value);
    logx(2, "HAPeng updating target temp " + std::to_string(whole));
    // A refused set point is not recorded: no state records a change that did not happen.
    if (!Command(send, d, key, "&value=" + std::to_string(whole))) {
        logx(1, std::string("HAPeng can't update ") + key + " characteristic");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    state_.SetFloat(Key(d, setpoint), value);
    Notify(aid, s, "_TargetTemp");
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getTargetTemp(unsigned aid, int s, float* value)
{
    std::string d = Prologue("getTargetTemp", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    float tempMode = state_.FloatOr(Key(d, "Device.TempMode"), 1);
    float sysMode = state_.FloatOr(Key(d, "Device.SysMode"), -1);
    float result;
    if (sysMode == 2)
        result = tempVerify(state_.FloatOr(Key(d, "Device.CoolSetpoint"), 0), tempMode);
    else if (sysMode == 1)
        result = tempVerify(state_.FloatOr(Key(d, "Device.HeatSetpoint"), 0), tempMode);
    else
        result = state_.FloatOr(Key(d, "Device.Temperature"), 0);
    if (result < 11.0f) {
        logx(2, "HAPeng Target Temp is out of range, setting to 11.0");
        result = 11.0f;
    } else if (result > 37.0f) {
        logx(2, "HAPeng Current Temp is out of range, setting to 37.0");
        result = 37.0f;
    }
    *value = result;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::setTargetHC(unsigned aid, int s, int mode, Send send)
{
    std::string d = Prologue("setTargetHC", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    if (mode < 0 || mode > 3) {
        logx(1, "HAPeng characteristic for Target HCMode is out of range");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    if (state_.FloatOr(Key(d, "Device.SysMode"), -1) == mode) return HAPEngine_SrvStatus_EOKNOCHANGE;
    const char* key;
    switch (HK_TO_ZEVRA_TARGET_HC[mode]) {
    case 0: key = "AllOff"; break;
    case 3: key = "SetCoolMode"; break;
    case 2: key = "SetHeatMode"; break;
    case 1: key = "SetAutoMode"; break;
    default: key = "SetHCModeOff"; break;
    }
    if (!Command(send, d, key)) {
        logx(1, "HAPeng unsucessful call to send_zevra_cmd");
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    state_.SetFloat(Key(d, "Device.SysMode"), mode);
    Notify(aid, s, "_TargetHC");
    if (mode == 1 || mode == 2) {
        // The target temperature follows the mode's set point; the thermostat
        // already has it, so nothing is sent.
        float tempMode = state_.FloatOr(Key(d, "Device.TempMode"), 1);
        auto setpoint = state_.Float(Key(d, mode == 2 ? "Device.CoolSetpoint" : "Device.HeatSetpoint"));
        if (setpoint) setTargetTemp(aid, s, tempVerify(hapengine::RoundHalfAway(*setpoint), tempMode), Send::No);
        Notify(aid, s, "_TargetTemp");
    }
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getTargetHC(unsigned aid, int s, int* value)
{
    std::string d = Prologue("getTargetHC", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    auto mode = state_.Float(Key(d, "Device.SysMode"));
    if (!mode) {
        logx(1, "HAPeng unable to lookup the targetHC");
        return HAPEngine_SrvStatus_EBUSY;
    }
    *value = *mode > 0 ? static_cast<int>(*mode) : 0;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getCurrentHC(unsigned aid, int s, int* value)
{
    std::string d = Prologue("getCurrentHC", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    float state = state_.FloatOr(Key(d, "CurrentHC"), 0);
    if (state <= 0) logx(2, "HAPeng CurrentHC is out of range, setting to 0");
    *value = state > 0 ? static_cast<int>(state) : 0;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getCurrentTemp(unsigned aid, int s, float* value)
{
    std::string d = Prologue("getCurrentTemp", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    float temperature = state_.FloatOr(Key(d, "Device.Temperature"), 0);
    if (temperature <= 0) logx(2, "HAPeng Current Temp is out of range, setting to 0");
    *value = temperature > 0 ? temperature : 0;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getCurrentRelativeHumidity(unsigned aid, int s, float* value)
{
    std::string d = Prologue("getCurrentRelativeHumidity", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    float humidity = state_.FloatOr(Key(d, "Device.Humidity"), 0);
    if (humidity <= 0) logx(2, "HAPeng Current Humidiy is out of range, setting to 0");
    *value = humidity > 0 ? humidity : 0;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::SetThreshold(const char* handler, unsigned aid, int s, float value, Send send,
                                                  const char* key, const char* entry, const char* suffix)
{
    std::string d = Prologue(handler, aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    if (!Command(send, d, key, "&value=" + std::to_string(static_cast<int>(value)))) {
        logx(1, "HAPeng unsucessful call to send_zevra_cmd " + std::to_string(value));
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    }
    state_.SetFloat(Key(d, entry), value);
    Notify(aid, s, suffix);
    Notify(aid, s, "_TargetTemp");
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::setCoolingThresholdTemp(unsigned aid, int s, float value, Send send)
{
    return SetThreshold("setCoolingThresholdTemp", aid, s, value, send, "SetCoolSetpoint", "Device.CoolSetpoint",
                        "_CoolingThresholdTemp");
}

HAPEngine_SrvStatus Characteristics::getCoolingThresholdTemp(unsigned aid, int s, float* value)
{
    std::string d = Prologue("getCoolingThresholdTemp", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    float result = tempVerify(state_.FloatOr(Key(d, "Device.CoolSetpoint"), 0), state_.FloatOr(Key(d, "Device.TempMode"), 1));
    if (result < 10) result = 10;
    if (result > 35) {
        logx(2, "HAPeng CoolingThresholdTemp is out of range, setting to 35");
        result = 35;
    }
    *value = result;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::setHeatingThresholdTemp(unsigned aid, int s, float value, Send send)
{
    return SetThreshold("setHeatingThresholdTemp", aid, s, value, send, "SetHeatSetpoint", "Device.HeatSetpoint",
                        "_HeatingThresholdTemp");
}

HAPEngine_SrvStatus Characteristics::getHeatingThresholdTemp(unsigned aid, int s, float* value)
{
    std::string d = Prologue("getHeatingThresholdTemp", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    float result = tempVerify(state_.FloatOr(Key(d, "Device.HeatSetpoint"), 0), state_.FloatOr(Key(d, "Device.TempMode"), 1));
    if (result <= 0) {
        logx(2, "HAPeng HeatingThresholdTemp is out of range, setting to 0");
        result = 0;
    } else if (result > 25) {
        logx(2, "HAPeng HeatingThresholdTemp is out of range, setting to 25");
        result = 25;
    }
    *value = result;
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::getName(unsigned aid, int s, std::size_t length, char* buffer)
{
    std::string d = Prologue("getName", aid, s);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    if (length == 0) return HAPEngine_SrvStatus_EOK;
    std::string name = state_.String(Key(d, "name"));
    std::size_t n = std::min(name.size(), length - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return HAPEngine_SrvStatus_EOK;
}

HAPEngine_SrvStatus Characteristics::identify(unsigned aid)
{
    logx(2, "(HAP)zevra_identifyFxn invoked on aid=" + std::to_string(aid));
    std::string d = Prologue("identify", aid, 0);
    if (d.empty()) return HAPEngine_SrvStatus_EBUSY;
    bool modem = state_.FloatOr(Key(d, "devCat"), 0) == 3;
    if (!Command(Send::Yes, d, modem ? "Ring" : "Beep"))
        logx(1, modem ? "HAPeng unsucessful call to send_zevra_cmd_ring" : "HAPeng unsucessful call to send_zevra_cmd_beep");
    return HAPEngine_SrvStatus_EOK;
}
