/*
 * Prints each message a device sends on its own, in bright white, with a heading naming the
 * device. Initialize fetches the Zevra and Rest services, reads the Echo, Quiet and Rethrow flags,
 * registers as the device listener and, when quiet, takes the log off the console. Close undoes
 * these steps and releases both services. Network() depends on zevra_, so it works only between
 * Initialize and Close.
 */
#include "dwserver/services/ConsoleService.h"

#include <iostream>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/modem/IZevraNetworkDevice.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/network/IZevraNetwork.h"
#include "dwserver/protocol/ZevraUtilities.h"
#include "dwserver/services/IZevraService.h"

using namespace Zevra;

namespace {
const int CONSTANT_White = 7;
const int CONSTANT_BrightWhite = 15;

// Only the exact text "true" counts, so "True" or "1" leaves the flag off.
bool IsTrue(ParameterMap& parameters, const char* name) { return parameters[name] == "true"; }
}

std::shared_ptr<IService> CreateConsoleService(IServiceHost& host) { return std::make_shared<ConsoleService>(host, std::cout); }

ConsoleService::ConsoleService(IServiceHost& host, std::ostream& output) : host_(host), output_(output) {}

IZevraNetwork& ConsoleService::Network() { return ServiceAs<IZevraService>(zevra_).ZevraNetwork(); }

void ConsoleService::Initialize(ParameterMap& parameters)
{
    zevra_ = host_.GetService("Zevra");
    rest_ = host_.GetService("Rest");
    echo_ = IsTrue(parameters, "Echo");
    quiet_ = IsTrue(parameters, "Quiet");
    rethrow_ = IsTrue(parameters, "Rethrow");
    Network().Devices().AddListener(this);
    // listening_ lets Close remove the listener only when Initialize got this far.
    listening_ = true;
    // The log itself switches streams under its lock, so threads that log meanwhile
    // never write to a stream that is being taken away.
    if (quiet_) Log::SetConsoleStream(nullptr);
    Utilities::SetConsoleColor(CONSTANT_White);
}

void ConsoleService::Close()
{
    if (listening_) {
        listening_ = false;
        Network().Devices().RemoveListener(this);
    }
    // Sets std::clog, whatever stream the log had before Initialize.
    if (quiet_) Log::SetConsoleStream(&std::clog);
    zevra_.reset();
    rest_.reset();
}

std::string ConsoleService::DisplayText(const IZevraDevice& device)
{
    const std::string address = ZevraUtilities::FormatAddress(device.Address());
    if (device.Location().empty()) return (boost::format("%s [%s]") % device.DisplayName() % address).str();
    return (boost::format("%s: %s [%s]") % device.Location() % device.DisplayName() % address).str();
}

std::string ConsoleService::Heading(const ZevraMessageResult& result)
{
    // Messages arrive only on a connected network, which always has its modem device.
    const int address = result.Device().Address();
    // The modem's own messages get a heading without a device name.
    if (Network().Devices().TrxDevice().Address() == address)
        return (boost::format("TRX MESSAGE '%s'") % result.Message()).str();
    // The device of a removal report may already have left the list.
    const auto* device = dynamic_cast<const IZevraDevice*>(&result.Device());
    const std::string shown = device ? DisplayText(*device) : "[" + ZevraUtilities::FormatAddress(address) + "]";
    return (boost::format("%s MESSAGE '%s'") % shown % result.Message()).str();
}

void ConsoleService::OnMessage(ZevraMessageResult& result)
{
    // A message with a command name belongs to a running command: quiet mode shows a dot for it,
    // and otherwise it is not shown.
    if (!result.Command().empty()) {
        if (quiet_) output_ << "." << std::flush;
        return;
    }
    // Ends a line of dots before the heading.
    if (quiet_) output_ << "\n";
    const std::string heading = Heading(result);
    Utilities::SetConsoleColor(CONSTANT_BrightWhite);
    if (result.Output().Empty())
        output_ << heading << "\n";
    else
        output_ << heading << "...\n" << result.Output().ToString(1) << "\n";
    output_ << std::flush;
    Utilities::SetConsoleColor(CONSTANT_White);
}

void ConsoleService::OnCommandComplete(ZevraCommandResult&)
{
    // Closes the line of dots when the command ends.
    if (quiet_) output_ << "\n" << std::flush;
}

void ConsoleService::OnCommandFailed(ZevraCommandResult&)
{
    if (quiet_) output_ << "\n" << std::flush;
}
