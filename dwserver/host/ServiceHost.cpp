#include "dwserver/host/ServiceHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>

#include "common/BackupFiles.h"
#include "common/Clock.h"
#include "common/ErrorText.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "common/json/json.h"
#include "common/xml/Xml.h"
#include "common/net/HttpWebRequest.h"
#include "dwserver/host/IHttpRequestProcessor.h"
#include "dwserver/host/IPersistService.h"
#include "dwserver/host/IService.h"
#include "dwserver/host/SettingsRecovery.h"

namespace fs = boost::filesystem;

namespace {
// What -h lists: every host parameter dwserver reads, with its meaning.
const std::vector<std::pair<std::string, std::string>>& UsageParameters()
{
    static const std::vector<std::pair<std::string, std::string>> parameters = {
        {"Connection", "the modem: serial:PORT, or test:PLAYBACK (also -serial:, -test:)"},
        {"ConfigPath", "protocol definition file; empty: config.xml beside the program (also -config:)"},
        {"SettingsPath", "settings file; empty: none is read or written (also -settings:)"},
        {"ServerAddress", "HTTP listen address; empty: all addresses"},
        {"ServerPort", "HTTP port; 0: any free port"},
        {"CommandLog", "a file: record every shell command there instead of running it"},
        {"AdminPassword", "administrator password while the settings hold no administrator"},
        {"Mailer", "the mail sender program that rules' e-mail actions start"},
        {"RunMailer", "true: with CommandLog, the mailer still runs (it is recorded too)"},
        {"NoAlarm", "true: the alarm service runs no worker"},
        {"Latitude", "place of sunrise and sunset: degrees north, south negative"},
        {"Longitude", "place of sunrise and sunset: degrees east, west negative"},
        {"NoRegister", "true: no registration with the vendor's service"},
        {"PortMapping", "true: ask the gateway for a port mapping at start"},
        {"SsdpAddress", "where the gateway search is sent (IPv4; the broadcast address by default)"},
        {"SsdpPort", "the UDP port of the gateway search"},
        {"NetworkInterface", "the interface whose address and MAC are mapped and registered"},
        {"RegistrationHost", "host[:port] of the registration service; empty: no registration"},
        {"RegistrationCaFile", "PEM file of the certificates the registration trusts; empty: the system's"},
        {"Quiet", "true: log lines are not copied to the standard log stream"},
        {"Trace", "true: also log the modem link's high-rate traces (every read, every byte framed)"},
        {"Echo", "kept by the console; no further effect"},
        {"FormattedOutput", "true: indented JSON replies"},
        {"Rethrow", "true: fatal errors reach an attached debugger"},
        {"pause", "seconds to wait at start"},
        {"MessageTimeout", "ms a device command's message waits for the device's answer"},
        {"CommandRetryCount", "restarts of a command whose message timed out"},
        {"EchoWindow", "ms the modem has to echo a written message"},
        {"MessageRetryCount", "writes again of a message the modem did not confirm"},
        {"MessageRetryTime", "ms before such a write, plus 10 per attempt"},
        {"OpenTimeout", "ms the modem has to answer at start"},
        {"MessageParseRetryTime", "ms of quiet after which stray bytes are dropped"},
        {"FrameRestWindow", "ms of quiet after which the rest of a known frame is given up"},
        {"MessageParseWindow", "ms a message may take to arrive"},
        {"ReopenDelay", "ms after a lost modem port before it is opened again; doubles per failed try"},
        {"ReopenDelayMax", "ms the wait between tries to open a lost modem port grows to at most"},
    };
    return parameters;
}

// The version of a component is the "Version" attribute of its manifest's root.
std::string ManifestVersion(const std::string& path)
{
    if (!Utilities::FileExists(path)) return std::string();
    Xml::XmlDocument document;
    document.Load(path);
    const Xml::XmlNode manifest = document.SelectSingleNode("/Manifest");
    return manifest.Empty() ? std::string() : manifest.GetAttribute("Version");
}

std::string ForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Adds an "error" entry to a reply that otherwise went well; a reply that is no JSON
// object is kept as the entry "reply" next to it.
void AddErrorEntry(RestAnswer& answer, const std::string& message)
{
    json_node_ptr document;
    try {
        document = json_load(answer.body);
    } catch (const json_exception&) {
    }
    if (!document || !document->is_object()) {
        auto wrapper = json_create_object();
        if (document) (*wrapper)["reply"] = document;
        else if (!answer.body.empty()) wrapper->set_string("reply", answer.body);
        document = wrapper;
    }
    json_object_node& reply = document->as_object();
    reply.set_string("error", reply.is_defined("error") && reply.is_string("error")
                                  ? reply.get_string("error") + " " + message
                                  : message);
    std::ostringstream output;
    json_save(document, output, false);
    answer.body = output.str();
    answer.contentType = "application/json";
}

// A reply for a request whose handling failed, in the REST reply format; whatever
// the failed handler wrote half-way is dropped.
void WriteErrorReply(RestAnswer& answer, const std::string& message)
{
    std::ostringstream output;
    auto reply = json_create_object();
    reply->set_string("error", message);
    json_save(reply, output, false);
    answer.handled = true;
    answer.body = output.str();
    answer.contentType = "application/json";
}
}

ServiceHost::ServiceHost(std::vector<ServiceFactory> factories) : factories_(std::move(factories))
{
    parameters_["ConfigPath"] = "";
    parameters_["Connection"] = "serial:/dev/ttyUSB0";
    parameters_["Echo"] = "false";
    parameters_["NoAlarm"] = "false";
    // Where sunrise and sunset are computed (the daylight trigger): decimal degrees,
    // north and east positive.
    parameters_["Latitude"] = "34.0522";
    parameters_["Longitude"] = "-118.2428";
    parameters_["NoRegister"] = "false";
    parameters_["PortMapping"] = "";
    parameters_["SsdpAddress"] = "255.255.255.255";
    parameters_["SsdpPort"] = "1900";
    parameters_["NetworkInterface"] = "eth0";
    // No endpoint is built in: a hub registers only where it is told to.
    parameters_["RegistrationHost"] = "";
    parameters_["RegistrationCaFile"] = "";
    parameters_["Quiet"] = "false";
    // The modem link's per-read and per-byte traces fill the log files in minutes.
    parameters_["Trace"] = "false";
    parameters_["Rethrow"] = "false";
    parameters_["SettingsPath"] = "Settings.xml";
    parameters_["FormattedOutput"] = "false";
    parameters_["ServerAddress"] = "";
    parameters_["ServerPort"] = "80";
    // A file path: record every shell command there instead of running it.
    parameters_["CommandLog"] = "";
    // The administrator's password when the settings hold no administrator.
    parameters_["AdminPassword"] = "#qwzkta7391";
    // The mail sender of the rules' e-mail action; it is given its values as arguments.
    parameters_["Mailer"] = "./mailsend";
    // A test that records commands still needs the mailer's real argument vector.
    parameters_["RunMailer"] = "false";
}

ServiceHost::~ServiceHost() = default;

ServiceHostExitCode ServiceHost::ExitCode() { return exitCode_.load(); }

void ServiceHost::ExitCode(ServiceHostExitCode code)
{
    exitCode_.store(code);
    loop_.Post([] {});  // wake the loop so it sees the code at once
}

std::shared_ptr<IService> ServiceHost::GetService(const std::string& key)
{
    for (auto& service : services_)
        if (iequals(service->Key(), key)) return service;
    throw KeyNotFoundException(key);
}

void ServiceHost::GetVersionInfo(VersionInfo& info)
{
    info.server.version = ManifestVersion("../manifest.xml");
    info.server.update = ManifestVersion("../update.xml");
    info.server.rollback = ManifestVersion("../rollback.xml");
    info.config.version = ManifestVersion("../../config/manifest.xml");
    info.config.update = ManifestVersion("../../config/update.xml");
    info.config.rollback = ManifestVersion("../../config/rollback.xml");
}

void ServiceHost::SaveSettings()
{
    const std::string path = Params("SettingsPath");
    if (path.empty()) return;

    Xml::XmlWriter writer;
    writer.WriteStartDocument();
    writer.WriteStartElement("Settings");
    for (auto& service : services_)
        if (auto persist = dynamic_cast<IPersistService*>(service.get())) persist->Save(writer);
    writer.WriteEndElement();
    writer.WriteEndDocument();
    writer.Close();

    // The settings hold account secrets: the new file is private from its first byte,
    // and replaces the old one only once it is complete and synced.
    if (!settingsFile_.Write(path, writer.Text(), fs::path(path).replace_extension(".tmp").string())) return;

    // The copy just made is the old file: when a save migrated something out of it
    // (a clear-text password hashed), no older copy may keep it either. A file the hub
    // wrote itself holds nothing to migrate, and is not read again.
    if (settingsFile_.ReplacedOwnWrite()) return;
    const std::vector<std::string> backups = BackupFiles().List(path);
    if (!backups.empty() && ScrubBackups({backups.back()})) ScrubBackups(backups);
}

void ServiceHost::PostTask(std::function<void()> task)
{
    // On a fiber, so a task may wait for device commands without holding the loop.
    loop_.Post([this, task = std::move(task)] { fibers_.Start(task); });
}

bool ServiceHost::ParseCommandLine(int argc, char** argv)
{
    static const char* const usage = ": [-serial:port]|[-test:path] [-config:path] [-settings:path]";
    if (argc == 2 && (std::string(argv[1]) == "/?" || std::string(argv[1]) == "-?")) {
        std::cout << argv[0] << usage << std::endl;
        return false;
    }
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::cout << argv[0] << usage << " [-Name[:value]] ...\n\n"
                  << "Every -Name:value sets a host parameter (-Name alone sets it to true):\n";
        for (const auto& parameter : UsageParameters()) {
            const auto found = parameters_.find(parameter.first);
            std::string shown = found == parameters_.end() || found->second.empty() ? std::string("(empty)") : found->second;
            // Never shown: a password is no default to print.
            if (iequals(parameter.first, "AdminPassword")) shown = "(built in)";
            std::cout << "  -" << parameter.first << "  " << parameter.second << " [" << shown << "]\n";
        }
        std::cout.flush();
        helpShown_ = true;
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.empty() || (argument[0] != '/' && argument[0] != '-')) continue;
        const std::string text = argument.substr(1);
        const size_t colon = text.find(':');
        const std::string name = text.substr(0, colon);
        const std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
        if (iequals(name, "serial") || iequals(name, "test")) parameters_["Connection"] = text;
        else if (iequals(name, "config")) parameters_["ConfigPath"] = value;
        else if (iequals(name, "settings")) parameters_["SettingsPath"] = value;
        else if (text == "?") continue;
        else parameters_[name] = value.empty() ? "true" : value;
    }
    return true;
}

std::string ServiceHost::Params(const std::string& name) { return parameters_[name]; }

void ServiceHost::Initialize()
{
    Net::HttpWebRequest::Initialize();
    CreateServices();
    for (auto& service : services_) service->Initialize(parameters_);
    LoadSettings();
    for (auto& service : services_) service->Loaded(parameters_);
}

void ServiceHost::Close()
{
    // Requests and tasks still waiting are unwound while the services they use exist;
    // a waiting request is answered (as an error) before its HTTP thread goes.
    loop_.Close();
    fibers_.CancelAll();
    for (auto it = services_.rbegin(); it != services_.rend(); ++it) (*it)->Close();
    services_.clear();
    Net::HttpWebRequest::Shutdown();
}

void ServiceHost::CreateServices()
{
    // All services exist before any is initialised, so each may look up any other.
    for (auto& factory : factories_) services_.push_back(factory(*this));
}

void ServiceHost::LoadSettings()
{
    const std::string path = Params("SettingsPath");
    if (path.empty()) return;
    if (!Utilities::FileExists(path)) {
        Log::Write(Log::Warning, "WARNING: Specified settings file '" + ForwardSlashes(path) + "' does not exist");
        return;
    }
    Log::Write("Loading settings '" + ForwardSlashes(path) + "'...");
    Xml::XmlDocument document;
    SettingsRecovery(path).Load(document);
    settingsFile_.Loaded(path);
    for (auto& service : services_)
        if (auto persist = dynamic_cast<IPersistService*>(service.get())) persist->Load(document);
    // Copies left by an older hub may still hold what the services now migrate.
    ScrubBackups(BackupFiles().List(path));
}

bool ServiceHost::ScrubBackups(const std::vector<std::string>& backups)
{
    bool any = false;
    for (const auto& backup : backups) {
        Xml::XmlDocument copy;
        try {
            copy.Load(backup);
        } catch (const Exception&) {
            continue;  // a copy that does not load holds nothing a service could read back
        }
        bool changed = false;
        for (auto& service : services_)
            if (auto persist = dynamic_cast<IPersistService*>(service.get())) changed = persist->Scrub(copy) || changed;
        if (!changed) continue;
        std::ostringstream text;
        copy.Save(text);
        BackupFiles::Replace(backup, text.str());
        Log::Write(Log::Warning, "WARNING: Backup '" + ForwardSlashes(backup) + "' rewritten without clear-text secrets");
        any = true;
    }
    return any;
}

void ServiceHost::PostRequest(RestCall call, RestCompletion done)
{
    // A stopping host declines at once, so the HTTP thread serves its file (or 404).
    if (loop_.Closed()) {
        done(RestAnswer());
        return;
    }
    loop_.Post([this, call = std::move(call), done = std::move(done)] {
        fibers_.Start([this, call, done] { ServeRequest(call, done); });
    });
}

void ServiceHost::ServeRequest(const RestCall& call, const RestCompletion& done)
{
    RestAnswer answer;
    bool failed = true;
    // One failing request is answered with an error; it never ends the process.
    try {
        auto& rest = ServiceAs<IHttpRequestProcessor>(GetService("Rest"));
        // Written straight into the answer, which goes on to the HTTP thread uncopied.
        answer.handled =
            rest.OnRequest(call.method, call.uri, call.content, call.credentials, answer.contentType, answer.body);
        failed = false;
    } catch (const Exception& e) {
        Log::Write(Log::Error, "ERROR: " + e.Message());
        WriteErrorReply(answer, e.Message());
    } catch (...) {
        // Whatever else went wrong stays in the log; the client hears no details.
        Log::Write(Log::Error, "ERROR: " + CurrentErrorText());
        WriteErrorReply(answer, "General error.");
    }
    // Every request is answered, even when its save fails; the change stays in
    // memory for the next save that succeeds.
    if (answer.handled && !failed && iequals(call.method, "POST")) {
        try {
            SaveSettings();
        } catch (...) {
            const std::string reason = CurrentErrorText();
            Log::Write(Log::Error, "ERROR: " + reason);
            AddErrorEntry(answer, "Settings could not be saved. " + reason);
        }
    }
    if (!answer.handled) answer = RestAnswer();
    done(std::move(answer));
}

bool ServiceHost::RunOnce(const Turn& turn)
{
    if (!loop_.RunOne()) return false;
    TimePoint next = TimePoint::max();
    // A resumed request may queue a command or free the line for another: turn again
    // until nothing moves.
    do {
        if (turn) next = turn();
    } while (fibers_.ResumeReady());
    loop_.WakeAt(std::min(next, idleTrim_.Turned(Clock::Steady())));
    return true;
}

void ServiceHost::RunLoop(const Turn& turn)
{
    if (turn) loop_.WakeAt(turn());
    while (ExitCode() == -1 && RunOnce(turn)) {
    }
}
