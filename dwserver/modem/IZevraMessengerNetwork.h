#pragma once
// What the messenger reaches around it: the protocol definition, the command
// processor, and the devices for delivering and for the modem's linking reports.
#include "dwserver/modem/IZevraCommandReplies.h"
#include "dwserver/modem/IZevraDeviceDirectory.h"
#include "dwserver/protocol/ZevraConfig.h"

namespace Zevra {

class IZevraMessengerNetwork : public IZevraDeviceDirectory {
public:
    virtual const ZevraConfig& Config() const = 0;
    virtual IZevraCommandReplies& CommandProcessor() = 0;
};

}
