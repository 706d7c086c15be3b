/*
 * Serves the Root service's REST routes: anyone may read the time and the settings, and only
 * administrators may change the time, the network and the port, or request an update or a
 * rollback. Blocking system work goes through offLoop_, so the loop keeps serving others while it
 * runs. A network change is checked in full first. The handler then sets the port file, queues the
 * network commands in pending_ and arms an alarm one second ahead, and OnAlarm runs those commands
 * after the reply has gone out. Updates and rollbacks only set the host's exit code.
 */
#include "dwserver/services/RootService.h"

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include "common/CommandRunner.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/json/json.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/services/ReplyWriter.h"
#include "dwserver/services/root/NetworkSettings.h"
#include "updater/Versions.h"

namespace {
const char* const TimeFormat = "%m/%d/%Y %I:%M:%S %p";

// A missing "content" gives an empty text: ContentObject refuses it, and OnUpdate and OnRollback
// treat it as "both".
std::string Content(const ParameterMap& parameters)
{
    const auto found = parameters.find("content");
    return found == parameters.end() ? std::string() : found->second;
}

json_node_ptr ContentObject(const ParameterMap& parameters)
{
    const std::string content = Content(parameters);
    if (content.empty()) throw FormatException("Invalid JSON content.");
    json_node_ptr document;
    try {
        document = json_load(content);
    } catch (const json_exception& e) {
        throw FormatException(e.what());
    }
    // Only a JSON object is accepted, so "[1]" or "5" is refused and callers may call as_object
    // safely.
    if (!document->is_object()) throw FormatException("Invalid JSON content.");
    return document;
}

std::string NowText() { return DateTime::Now().ToString(TimeFormat); }

// The clock is set only to a time the hub's own parser reads, written out in one
// unambiguous form: `date` never sees the client's text.
Command DateCommand(const json_object_node& body)
{
    if (!body.is_defined("time") || !body.get_node("time")->is_string())
        throw FormatException("The member \"time\" must be a date and time text.");
    const std::string text = body.get_string("time");
    DateTime time;
    try {
        time = DateTime::Parse(text);
    } catch (const Exception&) {
        // The message quotes at most 40 characters of the client's text, which keeps long input
        // out of the reply.
        throw FormatException("Unable to set the time, '" + text.substr(0, 40) + "' is not a date and time.");
    }
    // Each argument is passed separately, and the date is rewritten as year-month-day
    // hour:minute:second from the parsed value.
    return Command::Args({"date", "-s", time.ToString("%Y-%m-%d %H:%M:%S")});
}

std::string MemberText(const json_object_node& object, const char* name)
{
    // An absent member reads as an empty text; a member that is present but not a string is
    // refused, not converted.
    if (!object.is_defined(name)) return std::string();
    if (!object.get_node(name)->is_string())
        throw FormatException((boost::format("The network member \"%s\" must be a text.") % name).str());
    return object.get_string(name);
}

int PortValue(const json_object_node& network)
{
    const json_node_ptr& node = network.get_node("port");
    // A non-number becomes -1 and fails the range test. The test is written as !(in range), so NaN
    // fails as well, and the floor test refuses fractions such as 80.5.
    const double value = node->is_number() ? node->as_number() : -1;
    if (!(value >= 1 && value <= 65535) || std::floor(value) != value)
        throw FormatException("The network member \"port\" must be a whole number from 1 to 65535.");
    return static_cast<int>(value);
}

void WriteReply(const json_node_ptr& node, std::ostream& output)
{
    // A fresh, unformatted ReplyWriter is used, so these replies are indented whatever
    // FormattedOutput says.
    ReplyWriter().WriteIndented(node, output);
    output << "\n";
}

json_object_node& AddVersions(json_object_node& parent, const char* name, const ComponentVersionInfo& info)
{
    json_object_node& versions = parent.insert_object(name);
    versions.set_string("version", info.version);
    versions.set_string("update", info.update);
    versions.set_string("rollback", info.rollback);
    return versions;
}
}

const char* const RootService::StunnelPath = "../../stunnel.config";

std::shared_ptr<IService> CreateRootService(IServiceHost& host) { return std::make_shared<RootService>(host); }

RootService::RootService(IServiceHost& host) : ServiceBase<RootService>(host) {}

void RootService::InitializeHandlers()
{
    // Reading is for anyone; whatever changes the hub is for the administrator.
    RestCommand("rollback", "", Post, [](RootService& s, ParameterMap& p, std::ostream& o) {
        return s.OnRollback(p, o);
    }, true);
    RestCommand("settings", "", Get, [](RootService& s, ParameterMap& p, std::ostream& o) {
        return s.OnSettingsGet(p, o);
    });
    RestCommand("settings", "", Post, [](RootService& s, ParameterMap& p, std::ostream& o) {
        return s.OnSettingsPost(p, o);
    }, true);
    RestCommand("time", "", Get, [](RootService& s, ParameterMap& p, std::ostream& o) {
        return s.OnTimeGet(p, o);
    });
    RestCommand("time", "", Post, [](RootService& s, ParameterMap& p, std::ostream& o) {
        return s.OnTimePost(p, o);
    }, true);
    RestCommand("update", "", Post, [](RootService& s, ParameterMap& p, std::ostream& o) {
        return s.OnUpdate(p, o);
    }, true);
}

void RootService::Initialize(ParameterMap& parameters)
{
    ServiceBase<RootService>::Initialize(parameters);
    alarm_ = GetService("Alarm");
}

void RootService::Close()
{
    loop_.Close();
    // Clearing this service's alarms keeps OnAlarm from being called after Close.
    if (alarm_) ServiceAs<IAlarmService>(alarm_).ClearAlarms(this);
    alarm_.reset();
    ServiceBase<RootService>::Close();
}

int RootService::RunCommand(const Command& command) const
{
    // The status lives in a shared_ptr that the task holds a copy of, so it is never a local
    // captured by reference.
    auto status = std::make_shared<int>(0);
    offLoop_.Run([command, status] { *status = Utilities::SystemCommandStatus(command); });
    return *status;
}

void RootService::OnAlarm(const DateTime&)
{
    // Take empties the queue, so each command runs once; a failing command is logged and the
    // remaining ones still run.
    for (const Command& command : pending_.Take()) {
        const int status = RunCommand(command);
        if (status != 0)
            Log::Write(Log::Error,
                       (boost::format("Command <%s> exited with code %d.") % command.Display() % status).str());
    }
}

bool RootService::OnSettingsGet(ParameterMap&, std::ostream& output)
{
    VersionInfo info;
    host.GetVersionInfo(info);
    // Read by ifconfig, route and the like, off the loop.
    auto values = std::make_shared<std::array<std::string, 5>>();
    // get_network_settings fills the five texts in order: mode, address, mask, gateway, dns.
    offLoop_.Run([values] {
        auto& v = *values;
        get_network_settings(v[0], v[1], v[2], v[3], v[4]);
    });
    const std::string& mode = (*values)[0];
    const std::string& address = (*values)[1];
    const std::string& mask = (*values)[2];
    const std::string& gateway = (*values)[3];
    const std::string& dns = (*values)[4];

    json_object_ptr reply = json_create_object();
    reply->set_string("time", NowText());
    json_object_node& version = reply->insert_object("version");
    AddVersions(version, "server", info.server);
    AddVersions(version, "config", info.config);
    json_object_node& network = reply->insert_object("network");
    network.set_string("mode", mode);
    network.set_string("address", address);
    network.set_string("mask", mask);
    network.set_string("gateway", gateway);
    network.set_string("dns", dns);
    // A broken port file is the front end's problem: the rest of the settings still show.
    try {
        network.set_number("port", portFile_.Get());
    } catch (const Exception& e) {
        // A port of 0 together with portError tells the client that the port file could not be
        // read.
        network.set_number("port", 0);
        network.set_string("portError", e.Message());
    }
    WriteReply(reply, output);
    return true;
}

bool RootService::OnSettingsPost(ParameterMap& parameters, std::ostream&)
{
    const json_node_ptr document = ContentObject(parameters);
    const json_object_node& body = document->as_object();

    // Everything is checked before anything changes, so a refused request changes nothing.
    const bool setsTime = body.is_defined("time");
    // A bad "time" throws here, before anything is changed.
    const Command date = setsTime ? DateCommand(body) : Command();
    // A "network" member that is not an object is ignored rather than refused.
    const bool setsNetwork = body.is_defined("network") && body.get_node("network")->is_object();
    std::vector<Command> commands;
    int port = 0;
    if (setsNetwork) {
        const json_object_node& network = body.get_object("network");
        if (network.is_defined("port")) port = PortValue(network);
        // It asks the network manager for the wired service: off the loop too.
        auto made = std::make_shared<std::vector<Command>>();
        // The members are read in the capture list on the calling fiber, so a member of the wrong
        // type throws before the task runs; set_network_settings only fills made.
        offLoop_.Run([made, mode = MemberText(network, "mode"), address = MemberText(network, "address"),
                      mask = MemberText(network, "mask"), gateway = MemberText(network, "gateway"),
                      dns = MemberText(network, "dns")] {
            set_network_settings(mode, address, mask, gateway, dns, *made);
        });
        // The commands are only built here; they run later in OnAlarm.
        commands = std::move(*made);
    }

    if (setsTime) {
        // The time is set first, and if date fails the exception means the network part is never
        // applied.
        const int status = RunCommand(date);
        if (status != 0)
            throw Exception((boost::format("Command <%s> exited with code %d.") % date.Display() % status).str());
    }
    if (setsNetwork) {
        if (port != 0) portFile_.Set(port);
        // Only the last settings change's commands stay queued for OnAlarm.
        pending_.Replace(std::move(commands));
        // The network may drop for a moment: the reply goes out first.
        ServiceAs<IAlarmService>(alarm_).SetAlarm(this, DateTime::Now().AddSeconds(1));
    }
    return false;
}

bool RootService::OnTimeGet(ParameterMap&, std::ostream& output)
{
    json_object_ptr reply = json_create_object();
    reply->set_string("time", NowText());
    WriteReply(reply, output);
    return true;
}

bool RootService::OnTimePost(ParameterMap& parameters, std::ostream& output)
{
    const json_node_ptr document = ContentObject(parameters);
    // A body without a string "time" member is refused by DateCommand.
    const Command date = DateCommand(document->as_object());
    const int status = RunCommand(date);
    if (status != 0)
        throw Exception(
            (boost::format("Failed to set date/time, 'date' command exited with code %d.") % status).str());
    json_object_ptr reply = json_create_object();
    reply->set_string("time", NowText());
    reply->set_string("result", "success");
    WriteReply(reply, output);
    return true;
}

bool RootService::OnUpdate(ParameterMap& parameters, std::ostream&)
{
    VersionInfo info;
    host.GetVersionInfo(info);
    const std::string content = Content(parameters);
    // The match ignores case, so "Server" counts. The exit codes are server 1, config 2 and
    // anything else, including empty, 3; only codes 1 and 3 run the additional updates.
    if (boost::algorithm::iequals(content, "server")) {
        Log::Write("Performing server only update...");
        RunAdditionalUpdates(info.server.update);
        host.ExitCode(1);
    } else if (boost::algorithm::iequals(content, "config")) {
        Log::Write("Performing config only update...");
        host.ExitCode(2);
    } else {
        Log::Write("Performing both config and server update ...");
        RunAdditionalUpdates(info.server.update);
        host.ExitCode(3);
    }
    Log::Write((boost::format("update complete with exit code: %d") % host.ExitCode()).str());
    return false;
}

void RootService::RunAdditionalUpdates(const std::string& updateVersion)
{
    // The version names a folder beside this one; only digits and dots keep it there.
    if (!updateVersion.empty() && !is_valid_version(updateVersion)) {
        Log::Write(Log::Error, "ERROR: The server update version '" + updateVersion.substr(0, 40) +
                                   "' is not a version; additional updates are not run.");
        return;
    }
    const std::string script = (updateVersion.empty() ? std::string("..") : "../" + updateVersion) +
                               "/run_additional_updates.sh";
    // A missing script is skipped without a log line.
    if (!Utilities::FileExists(script)) return;
    const Command command = Command::Args({script});
    Log::Write("About to run additional updates with command: " + command.Display());
    const int status = RunCommand(command);
    if (status != 0)
        Log::Write(Log::Error, (boost::format("ERROR: Failed to execute additional updates, command '%s' exited "
                                              "with code %d.") % command.Display() % status).str());
}

bool RootService::OnRollback(ParameterMap& parameters, std::ostream&)
{
    const std::string content = Content(parameters);
    // The same pattern as OnUpdate, with the codes server 5, config 6 and anything else 7.
    if (boost::algorithm::iequals(content, "server"))
        host.ExitCode(5);
    else if (boost::algorithm::iequals(content, "config"))
        host.ExitCode(6);
    else
        host.ExitCode(7);
    return false;
}
