#include "sim/Linking.h"

#include "common/Log.h"
#include "sim/WireFormat.h"

namespace trxsim {

bool Linking::ModemStart(std::uint8_t linkCode, std::uint8_t group)
{
    if (linkCode != wire::LinkModemResponder && linkCode != wire::LinkModemController && linkCode != wire::LinkDeleted)
        return false;
    modemWaiting_ = true;
    modemCode_ = linkCode;
    modemGroup_ = group;
    return true;
}

void Linking::DeviceStart(DeviceAddress device, std::uint8_t group)
{
    deviceWaiting_ = true;
    device_ = device;
    deviceGroup_ = group;
}

bool Linking::Store(LinkMemory& memory, const LinkRecord& record)
{
    int index = memory.Find(record.IsController(), record.group, record.address);
    if (index < 0) index = memory.FirstFree();
    if (index < 0) return false;
    memory.SetRecord(index, record);
    return true;
}

void Linking::Remove(LinkMemory& memory, std::uint8_t group, DeviceAddress address)
{
    for (int i = 0; i < memory.EndIndex(); ++i) {
        const LinkRecord record = memory.Record(i);
        if (record.InUse() && record.group == group && record.address == address)
            memory.SetRecord(i, LinkRecord::Freed());
    }
}

std::optional<Linking::Result> Linking::TryComplete(House& house)
{
    if (!modemWaiting_ || !deviceWaiting_) return std::nullopt;
    SimDevice* device = house.Find(device_);
    if (!device) return std::nullopt;
    modemWaiting_ = deviceWaiting_ = false;

    SimModem& modem = house.Modem();
    const std::uint8_t group = modemCode_ == wire::LinkModemResponder ? deviceGroup_ : modemGroup_;
    bool stored = true;
    if (modemCode_ == wire::LinkDeleted) {
        Remove(modem.Links(), group, device->Address());
        Remove(device->Links(), group, modem.Address());
    } else if (modemCode_ == wire::LinkModemController) {
        stored = Store(modem.Links(), LinkRecord::Controller(group, device->Address(), 0x01, 0x00, 0x00)) &&
                 Store(device->Links(), LinkRecord::Responder(group, modem.Address(), 0xFF, 0x1C, 0x01));
    } else {
        stored = Store(modem.Links(), LinkRecord::Responder(group, device->Address(), 0xFF, 0x00, 0x00)) &&
                 Store(device->Links(), LinkRecord::Controller(group, modem.Address(), 0x01, 0x00, 0x00));
    }
    if (!stored) {
        Log::Write(Log::Warning, "WARNING: trxsim: link table full, " + device->Address().ToString() + " not linked");
        return std::nullopt;
    }
    return Result{modemCode_, group, device->Address(), device->GetIdentity()};
}

}  // namespace trxsim
