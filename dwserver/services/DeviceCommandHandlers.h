#pragma once
// The REST commands that run device commands and wait for them: zevra/command (with
// its toggle), zevra/status and zevra/identify.
#include <ostream>

#include "common/iless.h"

class DeviceParameters;
class ReplyWriter;

class DeviceCommandHandlers {
public:
    // All borrowed from the Zevra service, which outlives the handlers.
    DeviceCommandHandlers(const DeviceParameters& devices, const ReplyWriter& writer) : devices_(devices), writer_(writer) {}

    bool OnCommand(ParameterMap& parameters, std::ostream& output);
    bool OnToggle(ParameterMap& parameters, std::ostream& output);
    bool OnStatus(ParameterMap& parameters, std::ostream& output);
    bool OnIdentify(ParameterMap& parameters, std::ostream& output);

private:
    const DeviceParameters& devices_;
    const ReplyWriter& writer_;
};
