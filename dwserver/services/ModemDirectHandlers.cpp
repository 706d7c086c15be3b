#include "dwserver/services/ModemDirectHandlers.h"

#include <string>

#include "common/json/json.h"
#include "dwserver/http/Javascript.h"
#include "dwserver/network/IZevraDiagnostics.h"
#include "dwserver/services/DeviceParameters.h"
#include "dwserver/services/ReplyWriter.h"

bool ModemDirectHandlers::OnDirectGet(ParameterMap& parameters, std::ostream& output)
{
    writer_.WriteOutput(json_create_string(diagnostics_.Response()), output);
    return true;
}

bool ModemDirectHandlers::OnDirectPost(ParameterMap& parameters, std::ostream& output)
{
    if (Javascript::ParseBool(DeviceParameters::Param(parameters, "clear"))) diagnostics_.ClearResponse();
    const std::string command = DeviceParameters::Param(parameters, "command");
    if (!command.empty()) diagnostics_.SendTestMessage(command);
    return false;
}
