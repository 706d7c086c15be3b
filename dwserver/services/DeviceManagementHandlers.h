#pragma once
// The REST commands that change or show the device set and its links: zevra/add,
// zevra/describe, zevra/list, zevra/remove, zevra/sync, zevra/link and zevra/unlink.
#include <ostream>

#include "common/iless.h"
#include "dwserver/services/CommandListTexts.h"

namespace Zevra {
class IZevraDeviceEvents;
class IZevraNetwork;
}
class DeviceParameters;
class ReplyWriter;

class DeviceManagementHandlers {
public:
    // All borrowed from the Zevra service, which outlives the handlers; events is
    // the service's own listener, which hears of every removal.
    DeviceManagementHandlers(Zevra::IZevraNetwork& network, const DeviceParameters& devices, const ReplyWriter& writer,
                             Zevra::IZevraDeviceEvents& events)
        : network_(network), devices_(devices), writer_(writer), events_(events)
    {
    }

    bool OnAdd(ParameterMap& parameters, std::ostream& output);
    bool OnDescribe(ParameterMap& parameters, std::ostream& output);
    bool OnList(ParameterMap& parameters, std::ostream& output);
    bool OnRemove(ParameterMap& parameters, std::ostream& output);
    bool OnSync(ParameterMap& parameters, std::ostream& output);
    bool OnLink(ParameterMap& parameters, std::ostream& output);
    bool OnUnlink(ParameterMap& parameters, std::ostream& output);

private:
    Zevra::IZevraNetwork& network_;
    const DeviceParameters& devices_;
    const ReplyWriter& writer_;
    Zevra::IZevraDeviceEvents& events_;
    CommandListTexts commandTexts_;  // describe's, kept between requests
};
