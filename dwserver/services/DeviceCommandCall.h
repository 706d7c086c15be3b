#pragma once
// Runs one device command and waits for it, telling a command that completed from
// one that failed on the line (no acknowledgement, no answer, a refusal): the device's
// own waiting call leaves both looking the same, with the outputs merely missing.
#include <string>

namespace Zevra {
class IZevraDevice;
class ZevraPropertyList;
}

// InvalidOperationException "Device %s command '%s' failed." when it failed on the
// line; errors found before the command is queued come out as the device raises them.
void RunDeviceCommand(Zevra::IZevraDevice& device, const std::string& name, const Zevra::ZevraPropertyList& input,
                      Zevra::ZevraPropertyList& output);
