#pragma once
// zevra/listen: opening listener channels (POST) and polling them (GET).
#include <ostream>

#include "common/iless.h"

class DeviceParameters;
class ListenerChannels;
class ReplyWriter;

class ListenerHandlers {
public:
    // All borrowed from the Zevra service, which outlives the handlers.
    ListenerHandlers(ListenerChannels& channels, const DeviceParameters& devices, const ReplyWriter& writer)
        : channels_(channels), devices_(devices), writer_(writer)
    {
    }

    bool OnListenGet(ParameterMap& parameters, std::ostream& output);
    bool OnListenPost(ParameterMap& parameters, std::ostream& output);

private:
    ListenerChannels& channels_;
    const DeviceParameters& devices_;
    const ReplyWriter& writer_;
};
