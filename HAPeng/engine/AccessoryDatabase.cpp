#include "HAPeng/engine/AccessoryDatabase.h"

#include <set>

#include "HAPeng/engine/TypeTable.h"

namespace hapengine {

namespace {

constexpr uint64_t kMaxCharacteristicsPerService = AccessoryDatabase::kIidBlock - 1;

uint64_t key(uint32_t aid, uint64_t iid) { return uint64_t(aid) << 32 | iid; }

bool isNumeric(HAPEngine_Format f)
{
    return f == HAPEngine_Format_BOOL || f == HAPEngine_Format_INT || f == HAPEngine_Format_UINT8 ||
           f == HAPEngine_Format_UINT16 || f == HAPEngine_Format_UINT32 || f == HAPEngine_Format_UINT64 ||
           f == HAPEngine_Format_FLOAT;
}

// The one handler pair a description fills; None when it fills none, and an
// error when it fills several.
bool handlerKindOf(const HAPEngine_CharacteristicDesc& d, HandlerKind& kind)
{
    int pairs = 0;
    kind = HandlerKind::None;
    if (d.boolFxns.set || d.boolFxns.get) { kind = HandlerKind::Bool; ++pairs; }
    if (d.intFxns.set || d.intFxns.get) { kind = HandlerKind::Int; ++pairs; }
    if (d.floatFxns.set || d.floatFxns.get) { kind = HandlerKind::Float; ++pairs; }
    if (d.stringFxns.set || d.stringFxns.get) { kind = HandlerKind::String; ++pairs; }
    if (d.valueFxns.set || d.valueFxns.get) { kind = HandlerKind::Value; ++pairs; }
    return pairs <= 1;
}

bool hasSetter(const HAPEngine_CharacteristicDesc& d, HandlerKind kind)
{
    switch (kind) {
    case HandlerKind::Bool: return d.boolFxns.set != nullptr;
    case HandlerKind::Int: return d.intFxns.set != nullptr;
    case HandlerKind::Float: return d.floatFxns.set != nullptr;
    case HandlerKind::String: return d.stringFxns.set != nullptr;
    case HandlerKind::Value: return d.valueFxns.set != nullptr;
    case HandlerKind::None: return false;
    }
    return false;
}

HAPEngine_Format formatOfKind(HandlerKind kind)
{
    switch (kind) {
    case HandlerKind::Bool: return HAPEngine_Format_BOOL;
    case HandlerKind::Int: return HAPEngine_Format_INT;
    case HandlerKind::Float: return HAPEngine_Format_FLOAT;
    case HandlerKind::String: return HAPEngine_Format_STRING;
    default: return HAPEngine_Format_DEFAULT;
    }
}

bool kindFitsFormat(HandlerKind kind, HAPEngine_Format format)
{
    switch (kind) {
    case HandlerKind::Bool:
    case HandlerKind::Int:
    case HandlerKind::Float: return isNumeric(format);
    case HandlerKind::String: return format == HAPEngine_Format_STRING;
    case HandlerKind::Value:
    case HandlerKind::None: return true;
    }
    return false;
}

Characteristic fixedText(uint32_t aid, uint64_t iid, const char* type, const char* text)
{
    Characteristic c;
    c.aid = aid;
    c.iid = iid;
    c.type = type;
    c.format = HAPEngine_Format_STRING;
    c.permissions = HAPEngine_Perm_READ;
    c.hasFixedText = true;
    c.fixedText = text ? text : "";
    return c;
}

Service informationService(const HAPEngine_AccessoryDesc& a)
{
    Service s;
    s.iid = 1;
    s.type = HAPEngine_SERVICE_ACCESSORY_INFORMATION;
    s.characteristics.reserve(6);
    Characteristic identify;
    identify.aid = a.aId;
    identify.iid = 2;
    identify.type = HAPEngine_CHAR_IDENTIFY;
    identify.format = HAPEngine_Format_BOOL;
    identify.permissions = HAPEngine_Perm_WRITE;
    identify.identifyFxn = a.identifyFxn;
    s.characteristics.push_back(identify);
    s.characteristics.push_back(fixedText(a.aId, 3, HAPEngine_CHAR_MANUFACTURER, a.manufacturer));
    s.characteristics.push_back(fixedText(a.aId, 4, HAPEngine_CHAR_MODEL, a.model));
    s.characteristics.push_back(fixedText(a.aId, 5, HAPEngine_CHAR_NAME, a.name));
    s.characteristics.push_back(fixedText(a.aId, 6, HAPEngine_CHAR_SERIAL_NUMBER, a.serialNumber));
    s.characteristics.push_back(
        fixedText(a.aId, 7, HAPEngine_CHAR_FIRMWARE_REVISION, a.firmwareRevision ? a.firmwareRevision : "1.0.0"));
    return s;
}

bool resolveCharacteristic(const HAPEngine_CharacteristicDesc& d, Characteristic& c, std::string& error)
{
    if (!d.uuid || !*d.uuid) {
        error = "characteristic without a type";
        return false;
    }
    c.type = shortTypeName(d.uuid);
    c.desc = &d;
    if (!handlerKindOf(d, c.kind)) {
        error = "characteristic " + c.type + " fills more than one handler pair";
        return false;
    }
    const HAPEngine_CharTypeInfo* info = HAPEngine_charTypeInfo(d.uuid);
    c.format = d.format != HAPEngine_Format_DEFAULT ? d.format
               : info                              ? info->format
                                                   : formatOfKind(c.kind);
    if (c.format == HAPEngine_Format_DEFAULT || c.format > HAPEngine_Format_DATA) {
        error = "characteristic " + c.type + " has no format";
        return false;
    }
    if (!kindFitsFormat(c.kind, c.format)) {
        error = "characteristic " + c.type + ": its handlers do not fit its format";
        return false;
    }
    c.permissions = d.permissions ? d.permissions
                    : info        ? info->permissions
                                  : HAPEngine_Perm_READ | HAPEngine_Perm_WRITE | HAPEngine_Perm_NOTIFY;
    // A characteristic the bridge cannot set is read-only whatever its type allows.
    if (!hasSetter(d, c.kind))
        c.permissions &= ~HAPEngine_Perm_WRITE;
    if (d.meta)
        c.meta = *d.meta;
    else if (info)
        c.meta = info->meta;
    return true;
}

}  // namespace

std::unique_ptr<AccessoryDatabase> AccessoryDatabase::build(const HAPEngine_AccessoryDesc* accessories, uint32_t count,
                                                            std::string& error)
{
    if (!accessories || count == 0) {
        error = "no accessories";
        return nullptr;
    }
    std::unique_ptr<AccessoryDatabase> db(new AccessoryDatabase);
    std::set<uint32_t> aids;
    db->accessories_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const HAPEngine_AccessoryDesc& a = accessories[i];
        if (a.aId == 0 || !aids.insert(a.aId).second) {
            error = "accessory " + std::to_string(i) + " has a missing or repeated aid " + std::to_string(a.aId);
            return nullptr;
        }
        if (a.numServices > 0 && !a.services) {
            error = "accessory " + std::to_string(a.aId) + " counts services it does not give";
            return nullptr;
        }
        Accessory acc;
        acc.aid = a.aId;
        acc.identifyFxn = a.identifyFxn;
        acc.services.reserve(a.numServices + 1);
        acc.services.push_back(informationService(a));
        for (uint32_t s = 0; s < a.numServices; ++s) {
            const HAPEngine_ServiceDesc& sd = a.services[s];
            if (!sd.serviceUuid || !*sd.serviceUuid) {
                error = "accessory " + std::to_string(a.aId) + " service " + std::to_string(s) + " has no type";
                return nullptr;
            }
            if (sd.numCharacteristics > kMaxCharacteristicsPerService ||
                (sd.numCharacteristics > 0 && !sd.characteristics)) {
                error = "accessory " + std::to_string(a.aId) + " service " + std::to_string(s) +
                        " has a bad characteristic list";
                return nullptr;
            }
            Service service;
            service.iid = kIidBlock * (s + 1) + 1;
            service.type = shortTypeName(sd.serviceUuid);
            service.primary = sd.primary;
            service.hidden = sd.hidden;
            service.characteristics.reserve(sd.numCharacteristics);
            for (uint32_t k = 0; k < sd.numCharacteristics; ++k) {
                Characteristic c;
                c.aid = a.aId;
                c.iid = service.iid + 1 + k;
                c.serviceIndex = s;
                if (!resolveCharacteristic(sd.characteristics[k], c, error)) {
                    error = "accessory " + std::to_string(a.aId) + " service " + std::to_string(s) + ": " + error;
                    return nullptr;
                }
                service.characteristics.push_back(std::move(c));
            }
            acc.services.push_back(std::move(service));
        }
        db->accessories_.push_back(std::move(acc));
    }
    db->index();
    return db;
}

void AccessoryDatabase::index()
{
    for (const Accessory& a : accessories_) {
        byAid_[a.aid] = &a;
        for (const Service& s : a.services)
            for (const Characteristic& c : s.characteristics)
                byIid_[key(a.aid, c.iid)] = &c;
    }
}

const Accessory* AccessoryDatabase::accessory(uint32_t aid) const
{
    auto it = byAid_.find(aid);
    return it == byAid_.end() ? nullptr : it->second;
}

const Characteristic* AccessoryDatabase::find(uint32_t aid, uint64_t iid) const
{
    if (iid > UINT32_MAX)
        return nullptr;
    auto it = byIid_.find(key(aid, iid));
    return it == byIid_.end() ? nullptr : it->second;
}

const Characteristic* AccessoryDatabase::findByIndex(uint32_t aid, uint32_t serviceIndex,
                                                     uint32_t characteristicIndex) const
{
    const Accessory* a = accessory(aid);
    if (!a || serviceIndex >= a->services.size() - 1)
        return nullptr;
    const Service& s = a->services[serviceIndex + 1];
    return characteristicIndex < s.characteristics.size() ? &s.characteristics[characteristicIndex] : nullptr;
}

}  // namespace hapengine
