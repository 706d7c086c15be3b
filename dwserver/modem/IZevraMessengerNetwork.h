#pragma once
// The network as the messenger reaches it: the protocol definition, the command
// processor, and the device list's operations for delivering and for the modem's
// linking reports.
#include "dwserver/modem/IZevraCommandReplies.h"
#include "dwserver/modem/IZevraNetworkDevice.h"
#include "dwserver/protocol/ZevraConfig.h"
#include "dwserver/protocol/ZevraDeviceIdentity.h"

namespace Zevra {

class IZevraMessengerNetwork {
public:
    virtual ~IZevraMessengerNetwork() = default;
    virtual const ZevraConfig& Config() const = 0;
    virtual IZevraCommandReplies& CommandProcessor() = 0;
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
