#pragma once
// zevra/property: reading and writing device names, locations and stored properties.
#include <ostream>

#include "common/iless.h"

class DeviceParameters;
class ReplyWriter;

class DevicePropertyHandlers {
public:
    // Both borrowed from the Zevra service, which outlives the handlers.
    DevicePropertyHandlers(const DeviceParameters& devices, const ReplyWriter& writer) : devices_(devices), writer_(writer) {}

    bool OnPropertyGet(ParameterMap& parameters, std::ostream& output);
    bool OnPropertyPost(ParameterMap& parameters, std::ostream& output);

private:
    const DeviceParameters& devices_;
    const ReplyWriter& writer_;
};
