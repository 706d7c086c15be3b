#include "dwserver/services/ListenerHandlers.h"

#include <set>
#include <string>
#include <vector>

#include "common/Utilities.h"
#include "dwserver/http/Javascript.h"
#include "dwserver/network/IZevraDevice.h"
#include "dwserver/services/DeviceParameters.h"
#include "dwserver/services/ListenerChannel.h"
#include "dwserver/services/ListenerChannels.h"
#include "dwserver/services/NumberParameters.h"
#include "dwserver/services/ReplyWriter.h"

bool ListenerHandlers::OnListenGet(ParameterMap& parameters, std::ostream& output)
{
    const int channel = Javascript::ParseNumber(DeviceParameters::Param(parameters, "channel"));
    writer_.WriteOutput(channels_.GetChannelData(channel), output);
    return true;
}

bool ListenerHandlers::OnListenPost(ParameterMap& parameters, std::ostream& output)
{
    std::set<int> devices;
    const std::string device = DeviceParameters::Param(parameters, "device");
    if (device != "*")
        for (const auto& selected : devices_.ParseDeviceList(device).devices) devices.insert(selected->Address());

    NameSet messages;
    const std::string message = DeviceParameters::Param(parameters, "message");
    if (message != "*") {
        std::vector<std::string> names;
        Utilities::Split(message, ',', names);
        messages.insert(names.begin(), names.end());
    }

    // Refused rather than clamped: a client that asks for 100 would silently get 16.
    const int capacity = NumberParameters::Read(parameters, "capacity", 1, ListenerChannel::CONSTANT_MaxCapacity);
    if (DeviceParameters::Param(parameters, "persistent") == "true")
        writer_.WriteOutput(channels_.CreatePersistentChannel(devices, messages, capacity), output);
    else
        writer_.WriteOutput(channels_.CreateChannel(devices, messages, capacity), output);
    return true;
}
