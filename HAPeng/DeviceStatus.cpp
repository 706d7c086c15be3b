#include "HAPeng/DeviceStatus.h"

#include <cjson/cJSON.h>
#include <cmath>
#include <memory>

#include "HAPeng/Logx.h"
#include "HAPeng/engine/Rounding.h"

const char* const ZEVRA_THERMO_DATA_KEYS[15] = {
    "Device.CoolSetpoint", "Device.HeatSetpoint", "Device.EnergySetpoint", "Device.FanMode", "Device.HMode",
    "Device.CMode", "Device.Humidity", "Device.MinimumOnOffTime", "Device.StatusFlag", "Device.SysMode",
    "Device.Temperature", "Device.TempMode", "TimeDay", "TimeHour", "TimeMinute"};

namespace {
using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

Json Parse(const std::string& text) { return Json(cJSON_Parse(text.c_str()), &cJSON_Delete); }

std::string Key(const std::string& device, const std::string& name) { return BridgeState::Device(device, name); }

// A thermostat's mode on the HomeKit scale; -1 for a mode the table does not know.
int HomeKitMode(double zevra)
{
    if (zevra < 0 || zevra > 3 || zevra != std::floor(zevra)) return -1;
    return ZEVRA_TO_HK_TARGET_HC[static_cast<int>(zevra)];
}
}

DeviceStatus::DeviceStatus(BridgeState& state, ZevraHub& hub, StatusCache& cache, Characteristics& characteristics)
    : state_(state), hub_(hub), cache_(cache), characteristics_(characteristics)
{
}

int DeviceStatus::ParseStatus(const std::string& d, int devCat, bool notify, long aid)
{
    if (devCat != 1 && devCat != 2) {
        logx(2, "HAPeng parse_zevra_status_for_accessory no status available for this devCat");
        return 0;
    }
    logx(2, "HAPeng parse_zevra_status_for_accessory deviceid = " + d + " and devcat = " + std::to_string(devCat) +
                " idx = " + std::to_string(aid));
    Json status(nullptr, &cJSON_Delete);
    if (aid == -1) status.reset(cache_.Find(d, StatusCache::NETWORK_STATUS));
    if (!status) {
        logx(2, "Attempt #1 to get_zevra_status");
        HubReply reply = hub_.Status(d);
        Json doc = reply.Succeeded() && reply.body.size() >= 4 ? Parse(reply.body) : Json(nullptr, &cJSON_Delete);
        if (!reply.Succeeded()) logx(1, "HAPeng can't get Zevra Status");
        if (!doc) {
            logx(1, "Too many errors getting status, returning");
            return -1;
        }
        cJSON* first = cJSON_IsArray(doc.get()) ? cJSON_GetArrayItem(doc.get(), 0) : nullptr;
        if (!cJSON_IsObject(first)) {
            logx(1, "HAPeng parse_zevra_status_for_accessory - no JSON status returned");
            return -1;
        }
        cache_.Update(d, first, StatusCache::NETWORK_STATUS);
        status.reset(cJSON_Duplicate(first, 1));
    }
    cJSON* onLevel = cJSON_GetObjectItem(status.get(), "OnLevel");
    if (!cJSON_IsNumber(onLevel)) {
        logx(1, "HAPeng bridgestate jsonattr is NULL, no match found");
        return 0;
    }
    double level = onLevel->valuedouble;
    unsigned a = static_cast<unsigned>(aid);
    if (devCat == 1) {
        float brightness = hapengine::RoundHalfAway(level * 100 / 255);
        logx(2, "computed brightness = " + std::to_string(brightness));
        if (!notify) {
            state_.SetFloat(Key(d, "OnLevel"), brightness);
            state_.SetFloat(Key(d, "LBPower"), brightness != 0 ? 1 : 0);
            if (brightness != 0) state_.SetFloat(Key(d, "OnLevelSaved"), brightness);
            return 0;
        }
        float power = state_.FloatOr(Key(d, "LBPower"), 0);
        if (power == 1 && brightness == 0) {
            logx(2, "HAPeng power going from On to Off");
            characteristics_.setManualLBPower(a, 0, false);
        } else if (power == 0 && brightness > 0) {
            state_.SetFloat(Key(d, "OnLevelSaved"), brightness);
            logx(2, "HAPeng power going from Off to On");
            characteristics_.setManualLBPower(a, 0, true);
        } else if (power == 1 && brightness != state_.FloatOr(Key(d, "OnLevel"), -1)) {
            state_.SetFloat(Key(d, "OnLevel"), brightness);
            characteristics_.Notify(a, 0, "_Brightness", 1);
        }
        return 0;
    }
    if (!notify)
        state_.SetFloat(Key(d, "OnLevel"), static_cast<float>(level));
    else
        characteristics_.setPower(a, 0, level != 0, Send::No);
    return 0;
}

int DeviceStatus::ParseThermoData(const std::string& d, int devCat, bool notify, long aid)
{
    if (devCat != 5) return 0;
    Json data(nullptr, &cJSON_Delete);
    if (aid == -1) data.reset(cache_.Find(d, StatusCache::THERMO_STATUS));
    if (!data) {
        HubReply reply = hub_.Command(d, "ReadThermostatData");
        if (!reply.Succeeded() || reply.body.size() < 55) {
            logx(1, "HAPeng parse_zevra_thermo_data_for_accessory not available");
            return -1;
        }
        data = Parse(reply.body);
        if (!cJSON_IsObject(data.get())) {
            logx(1, "Error parsing cJSON");
            return -1;
        }
        // The command reply names the device only in the route; the cache needs it inside.
        if (!cJSON_GetObjectItem(data.get(), "device")) cJSON_AddStringToObject(data.get(), "device", d.c_str());
        cache_.Update(d, data.get(), StatusCache::THERMO_STATUS);
    }
    unsigned a = static_cast<unsigned>(aid);
    double hMode = -1, cMode = -1;
    for (const char* name : ZEVRA_THERMO_DATA_KEYS) {
        cJSON* member = cJSON_GetObjectItem(data.get(), name);
        if (!cJSON_IsNumber(member)) continue;
        double value = member->valuedouble;
        std::string key = name;
        if (key == "Device.HMode") {
            hMode = value;
        } else if (key == "Device.CMode") {
            cMode = value;
        } else if (key == "Device.SysMode") {
            int mode = HomeKitMode(value);
            if (mode < 0) {
                logx(1, "HAPeng thermostat mode " + std::to_string(value) + " is out of range, ignored");
            } else if (!notify) {
                state_.SetFloat(Key(d, key), mode);
            } else {
                characteristics_.setTargetHC(a, 0, mode, Send::No);
            }
        } else if (key == "Device.Temperature") {
            float temperature = static_cast<float>(value * 0.1);
            if (!notify) {
                logx(2, "HAPeng do NOT notify Temperature characteristic via bonjour");
                state_.SetFloat(Key(d, key), temperature);
            } else {
                auto stored = state_.Float(Key(d, key));
                if (!stored) logx(1, "Device.Temperature not found, why?");
                if (stored && *stored == temperature) {
                    logx(2, "Device.Temperature has not changed");
                } else {
                    state_.SetFloat(Key(d, key), temperature);
                    characteristics_.Notify(a, 0, "_CurrentTemp", 2);
                }
            }
        } else if (key == "Device.TempMode") {
            if (!notify)
                state_.SetFloat(Key(d, key), value == 0 ? 1 : 0);
            else
                characteristics_.setTempUnits(a, 0, value == 0 ? 1 : 0, Send::No);
        } else if (!notify) {
            if (key == "Device.CoolSetpoint" || key == "Device.HeatSetpoint")
                logx(2, "HAPeng ignoring check on whether to update CoolSetpoint or HeatSetpoint");
            state_.SetFloat(Key(d, key), static_cast<float>(value));
        } else if (key == "Device.CoolSetpoint") {
            characteristics_.setCoolingThresholdTemp(a, 0, static_cast<float>(value), Send::No);
        } else if (key == "Device.HeatSetpoint") {
            characteristics_.setHeatingThresholdTemp(a, 0, static_cast<float>(value), Send::No);
        } else if (key == "Device.Humidity") {
            auto stored = state_.Float(Key(d, key));
            if (!stored) logx(1, "Device.Humidity not found, why?");
            if (stored && *stored == value) {
                logx(2, "Device.Humidity has not changed " + std::to_string(value));
            } else {
                state_.SetFloat(Key(d, key), static_cast<float>(value));
                logx(2, "HAPeng updating Humdity characteristic via bonjour");
                characteristics_.Notify(a, 0, "_CurrentRelativeHumidity", 6);
            }
        }
    }
    int current = -1;
    if (hMode == 1)
        current = 1;
    else if (cMode == 1)
        current = 2;
    else if (hMode == 0 && cMode == 0)
        current = 0;
    else
        logx(1, "HAPeng bridgestate for CurrentHC unknown");
    if (current >= 0) {
        auto stored = state_.Float(Key(d, "CurrentHC"));
        if (!stored || *stored != current) {
            state_.SetFloat(Key(d, "CurrentHC"), current);
            if (notify) {
                logx(2, "HAPeng updating CurrentHC characteristic via bonjour");
                characteristics_.Notify(static_cast<unsigned>(aid), 0, "_CurrentHC", 1);
            }
        } else {
            logx(2, "HAPeng nothing has changed for CurrentHC = " + std::to_string(current));
        }
    }
    logx(2, "HAPeng parse_zevra_thermo_data_for_accessory done");
    return 0;
}

int DeviceStatus::ParseFanData(const std::string& d, int devCat, int subCat, bool notify, long aid)
{
    if (devCat != 1 || subCat != 46) {
        logx(2, "HAPeng parse_zevra_fan_data_for_accessory is not a FAN, no data available for this devCat and/or subcat");
        return 0;
    }
    HubReply reply = hub_.Command(d, "GetFanLevel");
    if (!reply.Succeeded() || reply.body.size() < 4) {
        logx(1, "HAPeng parse_zevra_fan_data_for_accessory not available");
        return -1;
    }
    Json doc = Parse(reply.body);
    if (!doc) {
        logx(1, std::string("Error before: [") + (cJSON_GetErrorPtr() ? cJSON_GetErrorPtr() : "") + "]");
        return -1;
    }
    cJSON* level = cJSON_GetObjectItem(doc.get(), "FanLevel");
    if (!cJSON_IsNumber(level)) {
        logx(1, "HAPeng parse_zevra_fan_data_for_accessory no FanLevel");
        return 0;
    }
    float speed = compute_fan_speed_step_zevra_to_hk(level->valueint);
    state_.SetFloat(Key(d, "FanLevel"), speed);
    state_.SetFloat(Key(d, "FanPower"), speed != 0 ? 1 : 0);
    if (speed != 0) state_.SetFloat(Key(d, "FanLevelSaved"), speed);
    logx(2, "HAPeng parse_zevra_fan_data_for_accessory done");
    return 0;
}

void DeviceStatus::RecordLevels(const AccessoryTable& table)
{
    for (const AccessoryDesc& accessory : table) {
        const std::string& d = accessory.serialNumber;
        int devCat = static_cast<int>(state_.FloatOr(Key(d, "devCat"), 0));
        auto level = state_.Float(Key(d, "OnLevel"));
        if ((devCat != 1 && devCat != 2) || !level) continue;
        double onLevel = *level;
        if (devCat == 1) onLevel = state_.FloatOr(Key(d, "LBPower"), 0) == 1 ? hapengine::RoundHalfAway(*level * 255 / 100) : 0;
        Json entry(cJSON_CreateObject(), &cJSON_Delete);
        cJSON_AddStringToObject(entry.get(), "device", d.c_str());
        cJSON_AddNumberToObject(entry.get(), "OnLevel", onLevel);
        cache_.Update(d, entry.get(), StatusCache::NETWORK_STATUS);
    }
}

void DeviceStatus::UpdateAccessoryState(const std::string& d)
{
    long aid = static_cast<long>(state_.FloatOr(Key(d, "aid"), 0));
    int devCat = static_cast<int>(state_.FloatOr(Key(d, "devCat"), 0));
    logx(2, "HAPeng update_accessory_state for deviceid = " + d + " at aid=" + std::to_string(aid));
    if (aid <= 0) return;
    ParseStatus(d, devCat, true, aid);
    ParseThermoData(d, devCat, true, aid);
}

void DeviceStatus::UpdateThermostatState(const std::string& d)
{
    long aid = static_cast<long>(state_.FloatOr(Key(d, "aid"), 0));
    int devCat = static_cast<int>(state_.FloatOr(Key(d, "devCat"), 0));
    logx(2, "HAPeng update_thermostat_state for deviceid = " + d);
    if (aid <= 0) return;
    ParseThermoData(d, devCat, true, aid);
}

void DeviceStatus::ManualAccessoryStateUpdate(const std::string& d, bool on)
{
    long aid = static_cast<long>(state_.FloatOr(Key(d, "aid"), 0));
    int devCat = static_cast<int>(state_.FloatOr(Key(d, "devCat"), 0));
    if (aid <= 0) {
        logx(2, "HAPeng bridgestate nothing stored");
        return;
    }
    unsigned a = static_cast<unsigned>(aid);
    if (devCat == 1) {
        if (on) {
            state_.SetFloat(Key(d, "OnLevelSaved"), 100);
            logx(2, "HAPeng power going from Off to On");
        } else {
            logx(2, "HAPeng power going from On to Off");
        }
        characteristics_.setManualLBPower(a, 0, on);
    } else if (devCat == 2) {
        characteristics_.setPower(a, 0, on, Send::No);
    } else {
        logx(2, "HAPeng bridgestate nothing stored");
    }
}
