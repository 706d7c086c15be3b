#pragma once
// The devices as the modem link reaches them: found by address, and added or removed
// on the modem's own linking reports. The device network implements it.
#include "dwserver/modem/IZevraNetworkDevice.h"
#include "dwserver/protocol/ZevraDeviceIdentity.h"

namespace Zevra {

class IZevraDeviceDirectory {
public:
    virtual ~IZevraDeviceDirectory() = default;
    // Null for an address not in the device list.
    virtual IZevraNetworkDevice* FindDevice(int address) = 0;
    // The modem's own device; InvalidOperationException while there is none.
    virtual IZevraNetworkDevice& TrxDevice() = 0;
    // Adds a device the modem reported as linked and identifies it from the report.
    virtual IZevraNetworkDevice& AddDevice(int address, const ZevraDeviceIdentity& identity) = 0;
    // Unlinks a device the modem reported as unlinked from the modem and removes it.
    virtual void UnlinkDevice(IZevraNetworkDevice& device) = 0;
};

}
