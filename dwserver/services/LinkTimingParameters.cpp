#include "dwserver/services/LinkTimingParameters.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Utilities.h"

using Zevra::LinkTimings;

namespace {
void Read(const ParameterMap& parameters, const char* name, int limit, int& field)
{
    const auto found = parameters.find(name);
    if (found == parameters.end() || found->second.empty()) return;
    int value = 0;
    if (found->second.find_first_not_of("0123456789") != std::string::npos ||
        !Utilities::TryParseDecimal(found->second, value) || value > limit)
        throw ArgumentException("", (boost::format("Host parameter '%s' must be a whole number from 0 to %d.") % name %
                                     limit).str());
    field = value;
}
}

LinkTimings LinkTimingsFromParameters(const ParameterMap& parameters)
{
    const int minutes = 10 * 60 * 1000;
    LinkTimings timings;
    Read(parameters, "OpenTimeout", minutes, timings.openTimeout);
    Read(parameters, "MessageRetryCount", 100, timings.messageRetryCount);
    Read(parameters, "MessageRetryTime", minutes, timings.messageRetryTime);
    Read(parameters, "MessageParseRetryTime", minutes, timings.messageParseRetryTime);
    Read(parameters, "FrameRestWindow", minutes, timings.frameRestWindow);
    Read(parameters, "EchoWindow", minutes, timings.echoWindow);
    Read(parameters, "MessageParseWindow", minutes, timings.messageParseWindow);
    Read(parameters, "MessageTimeout", minutes, timings.messageTimeout);
    Read(parameters, "CommandRetryCount", 100, timings.commandRetryCount);
    Read(parameters, "ReopenDelay", minutes, timings.reopenDelay);
    Read(parameters, "ReopenDelayMax", minutes, timings.reopenDelayMax);
    return timings;
}
