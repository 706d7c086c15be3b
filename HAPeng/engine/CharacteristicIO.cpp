#include "HAPeng/engine/CharacteristicIO.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "HAPeng/engine/Base64.h"
#include "HAPeng/engine/JsonText.h"
#include "HAPeng/engine/Rounding.h"

namespace hapengine {

namespace {

// A handler's "value was already current" is a success to the controller.
int normalised(HAPEngine_SrvStatus status)
{
    return status == HAPEngine_SrvStatus_EOKNOCHANGE ? 0 : int(status);
}

size_t stringCapacity(const Characteristic& c)
{
    size_t max = c.meta.maxLen ? c.meta.maxLen : HAPEngine_STRING_MAXLEN_DEFAULT;
    return max > HAPEngine_STRING_MAXLEN_LIMIT ? HAPEngine_STRING_MAXLEN_LIMIT : max;
}

size_t bytesCapacity(const Characteristic& c)
{
    return c.meta.maxDataLen ? c.meta.maxDataLen : HAPEngine_BYTES_MAXLEN_DEFAULT;
}

void appendNumber(std::string& json, HAPEngine_Format format, double value)
{
    if (format == HAPEngine_Format_BOOL)
        json += value != 0 ? "true" : "false";
    else if (format == HAPEngine_Format_FLOAT)
        appendJsonNumber(json, value, 7);
    else
        appendJsonInteger(json, static_cast<int64_t>(value));
}

void appendValue(std::string& json, HAPEngine_Format format, const HAPEngine_Value& v)
{
    switch (format) {
    case HAPEngine_Format_BOOL: json += v.boolValue ? "true" : "false"; break;
    case HAPEngine_Format_INT: appendJsonInteger(json, v.intValue); break;
    case HAPEngine_Format_UINT8: appendJsonUnsigned(json, v.uint8Value); break;
    case HAPEngine_Format_UINT16: appendJsonUnsigned(json, v.uint16Value); break;
    case HAPEngine_Format_UINT32: appendJsonUnsigned(json, v.uint32Value); break;
    case HAPEngine_Format_UINT64: appendJsonUnsigned(json, v.uint64Value); break;
    case HAPEngine_Format_FLOAT: appendJsonNumber(json, v.floatValue, 7); break;
    default: json += "null"; break;
    }
}

// Lower and upper bounds a format itself puts on a number.
void formatBounds(HAPEngine_Format format, double& low, double& high)
{
    switch (format) {
    case HAPEngine_Format_BOOL: low = 0; high = 1; break;
    case HAPEngine_Format_INT: low = std::numeric_limits<int32_t>::min(); high = std::numeric_limits<int32_t>::max(); break;
    case HAPEngine_Format_UINT8: low = 0; high = 255; break;
    case HAPEngine_Format_UINT16: low = 0; high = 65535; break;
    case HAPEngine_Format_UINT32: low = 0; high = 4294967295.0; break;
    case HAPEngine_Format_UINT64: low = 0; high = 18446744073709551615.0; break;
    default: low = -std::numeric_limits<double>::max(); high = std::numeric_limits<double>::max(); break;
    }
}

// A number fit for the characteristic, or false for an invalid value.
bool numberFromJson(const Characteristic& c, const cJSON* value, double& number)
{
    if (cJSON_IsBool(value))
        number = cJSON_IsTrue(value) ? 1 : 0;
    else if (cJSON_IsNumber(value))
        number = value->valuedouble;
    else
        return false;
    if (!std::isfinite(number))
        return false;
    if (c.format != HAPEngine_Format_FLOAT) {
        if (number != std::floor(number))
            return false;
    } else if (cJSON_IsBool(value)) {
        return false;
    }
    double low, high;
    formatBounds(c.format, low, high);
    if (number < low || number > high)
        return false;
    if (c.format != HAPEngine_Format_BOOL) {
        if (c.meta.hasMinValue && number < c.meta.minValue)
            return false;
        if (c.meta.hasMaxValue && number > c.meta.maxValue)
            return false;
        if (c.meta.validValues) {
            bool listed = false;
            for (size_t i = 0; i < c.meta.numValidValues && !listed; ++i)
                listed = number == c.meta.validValues[i];
            if (!listed)
                return false;
        }
    }
    return true;
}

int writeNumber(const Characteristic& c, double number)
{
    const HAPEngine_CharacteristicDesc& d = *c.desc;
    switch (c.kind) {
    case HandlerKind::Bool: return normalised(d.boolFxns.set(c.aid, c.serviceIndex, number != 0));
    case HandlerKind::Int: return normalised(d.intFxns.set(c.aid, c.serviceIndex, static_cast<int>(RoundToLong(number))));
    case HandlerKind::Float: return normalised(d.floatFxns.set(c.aid, c.serviceIndex, static_cast<float>(number)));
    case HandlerKind::Value: {
        HAPEngine_Value v{};
        switch (c.format) {
        case HAPEngine_Format_BOOL: v.boolValue = number != 0; break;
        case HAPEngine_Format_INT: v.intValue = static_cast<int32_t>(number); break;
        case HAPEngine_Format_UINT8: v.uint8Value = static_cast<uint8_t>(number); break;
        case HAPEngine_Format_UINT16: v.uint16Value = static_cast<uint16_t>(number); break;
        case HAPEngine_Format_UINT32: v.uint32Value = static_cast<uint32_t>(number); break;
        case HAPEngine_Format_UINT64: v.uint64Value = static_cast<uint64_t>(number); break;
        default: v.floatValue = static_cast<float>(number); break;
        }
        return normalised(d.valueFxns.set(c.aid, c.serviceIndex, c.format, &v));
    }
    default: return HAPEngine_SrvStatus_EREADONLY;
    }
}

}  // namespace

int CharacteristicIO::read(const Characteristic& c, std::string& json)
{
    if (c.hasFixedText) {
        appendJsonString(json, c.fixedText);
        return 0;
    }
    if (!c.desc) {
        json += "null";
        return 0;
    }
    const HAPEngine_CharacteristicDesc& d = *c.desc;
    HAPEngine_SrvStatus status = HAPEngine_SrvStatus_EOK;
    switch (c.kind) {
    case HandlerKind::Bool: {
        if (!d.boolFxns.get) break;
        bool v = false;
        if ((status = d.boolFxns.get(c.aid, c.serviceIndex, &v)) < 0) return status;
        appendNumber(json, c.format, v ? 1 : 0);
        return 0;
    }
    case HandlerKind::Int: {
        if (!d.intFxns.get) break;
        int v = 0;
        if ((status = d.intFxns.get(c.aid, c.serviceIndex, &v)) < 0) return status;
        appendNumber(json, c.format, v);
        return 0;
    }
    case HandlerKind::Float: {
        if (!d.floatFxns.get) break;
        float v = 0;
        if ((status = d.floatFxns.get(c.aid, c.serviceIndex, &v)) < 0) return status;
        if (c.format == HAPEngine_Format_FLOAT)
            appendJsonNumber(json, v, 7);
        else
            appendNumber(json, c.format, RoundToLong(v));
        return 0;
    }
    case HandlerKind::String: {
        if (!d.stringFxns.get) break;
        std::vector<char> buffer(stringCapacity(c) + 1, '\0');
        if ((status = d.stringFxns.get(c.aid, c.serviceIndex, buffer.size(), buffer.data())) < 0) return status;
        buffer.back() = '\0';
        appendJsonString(json, buffer.data());
        return 0;
    }
    case HandlerKind::Value: {
        if (!d.valueFxns.get) break;
        HAPEngine_Value v{};
        std::vector<uint8_t> buffer;
        if (c.format == HAPEngine_Format_STRING) {
            buffer.assign(stringCapacity(c) + 1, 0);
            v.stringValue = reinterpret_cast<const char*>(buffer.data());
        } else if (c.format == HAPEngine_Format_TLV8 || c.format == HAPEngine_Format_DATA) {
            buffer.assign(bytesCapacity(c), 0);
            v.bytesValue.data = buffer.data();
            v.bytesValue.length = buffer.size();
        }
        if ((status = d.valueFxns.get(c.aid, c.serviceIndex, c.format, &v)) < 0) return status;
        if (c.format == HAPEngine_Format_STRING) {
            buffer.back() = 0;
            appendJsonString(json, reinterpret_cast<const char*>(buffer.data()));
        } else if (c.format == HAPEngine_Format_TLV8 || c.format == HAPEngine_Format_DATA) {
            // The getter may point elsewhere; only a length past our buffer is refused.
            if (v.bytesValue.data == buffer.data() && v.bytesValue.length > buffer.size())
                return HAPEngine_SrvStatus_ENORESOURCE;
            appendJsonString(json, base64Encode(v.bytesValue.data, v.bytesValue.data ? v.bytesValue.length : 0));
        } else {
            appendValue(json, c.format, v);
        }
        return 0;
    }
    case HandlerKind::None: break;
    }
    json += "null";
    return 0;
}

int CharacteristicIO::write(const Characteristic& c, const cJSON* value)
{
    if (!(c.permissions & HAPEngine_Perm_WRITE))
        return HAPEngine_SrvStatus_EREADONLY;
    if (c.identifyFxn || (!c.desc && c.type == HAPEngine_CHAR_IDENTIFY)) {
        // Identify is write-only and takes only true.
        if (!cJSON_IsTrue(value) && !(cJSON_IsNumber(value) && value->valuedouble == 1))
            return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
        return c.identifyFxn ? normalised(c.identifyFxn(c.aid)) : 0;
    }
    if (!c.desc)
        return HAPEngine_SrvStatus_EREADONLY;
    const HAPEngine_CharacteristicDesc& d = *c.desc;
    if (c.format == HAPEngine_Format_STRING) {
        if (!cJSON_IsString(value) || std::strlen(value->valuestring) > stringCapacity(c))
            return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
        if (c.kind == HandlerKind::String)
            return normalised(d.stringFxns.set(c.aid, c.serviceIndex, value->valuestring));
        HAPEngine_Value v{};
        v.stringValue = value->valuestring;
        return normalised(d.valueFxns.set(c.aid, c.serviceIndex, c.format, &v));
    }
    if (c.format == HAPEngine_Format_TLV8 || c.format == HAPEngine_Format_DATA) {
        if (!cJSON_IsString(value))
            return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
        auto bytes = base64Decode(value->valuestring);
        if (!bytes || bytes->size() > bytesCapacity(c))
            return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
        HAPEngine_Value v{};
        v.bytesValue.data = bytes->data();
        v.bytesValue.length = bytes->size();
        return normalised(d.valueFxns.set(c.aid, c.serviceIndex, c.format, &v));
    }
    double number = 0;
    if (!numberFromJson(c, value, number))
        return HAPEngine_SrvStatus_EINVALIDWRITEVAL;
    return writeNumber(c, number);
}

}  // namespace hapengine
