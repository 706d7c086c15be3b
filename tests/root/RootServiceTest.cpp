// The root service through the REST layer, in a hub tree of its own: the working
// directory is server/1.0, the manifests sit beside it and the front end's file two
// levels up. Commands are scripted, never run.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "common/json/json.h"
#include "common/Log.h"
#include "dwserver/host/Credentials.h"
#include "dwserver/host/IHttpRequestProcessor.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/services/RootService.h"
#include "tests/root/ScriptedRunner.h"
#include "tests/support/FakeAlarmService.h"
#include "tests/support/NullRulesService.h"
#include "tests/support/TestEnvironment.h"

namespace {
using namespace roottest;
using Argvs = std::vector<std::vector<std::string>>;
namespace fs = boost::filesystem;

// Default credentials for Call, Json and Error. The access test contrasts them with empty
// credentials and with the same user under a wrong password.
const Credentials Admin{"admin", "#qwzkta7391"};
// Program the root service runs to switch the IPv4 method. Tests match it as argv[0], both for
// scripting a failure and for proving nothing ran.
const char* const Method = "/usr/lib/connman/test/set-ipv4-method";
// The service id that ServicesListing names, which every network command must address.
const char* const Id = "ethernet_0011_cable";

// Writes the smallest manifest the settings reply reads a version from: just a Version attribute.
void Manifest(const std::string& path, const std::string& version)
{
    TestEnvironment::WriteText(path, "<?xml version=\"1.0\"?>\n<Manifest Version=\"" + version + "\" />\n");
}

// RootHub builds a hub tree in a fresh directory with a scripted runner and a captured log. Its
// five services go through the REST layer, so requests pass through authorization exactly as in
// the server. Members are built in declaration order, so dir_ and runner_ exist before the
// constructor body creates folders and host_ starts any service.
class RootHub {
public:
    RootHub()
    {
        // After this, "../" is the server folder holding the manifests and the update script, and
        // "../../" is the tree root holding the front end's settings file.
        fs::create_directories("server/1.0");
        fs::create_directories("config");
        fs::current_path("server/1.0");
        Log::SetConsoleStream(&log_);
        // Without this listing, the root service could not learn the wired service's id for its
        // network commands.
        runner_->answers["/usr/lib/connman/test/get-services"] = {0, ServicesListing};
        // The root factory stores the created service in root, so tests can fire its OnAlarm by
        // hand and look up its alarms in the fake. The fake alarm service is shared through alarms
        // for the same reason.
        std::vector<ServiceFactory> factories = {
            [this](IServiceHost&) { return std::static_pointer_cast<IService>(alarms); },
            CreateRestService,
            [this](IServiceHost& host) {
                root = std::make_shared<RootService>(host);
                return std::static_pointer_cast<IService>(root);
            },
            CreateAuthService,
            [](IServiceHost&) { return std::static_pointer_cast<IService>(std::make_shared<NullRulesService>()); }};
        host_ = std::make_unique<ServiceHost>(factories);
        host_->Parameters()["SettingsPath"] = "";
        host_->Initialize();
    }
    // Closing the host here, before member destructors run, stops the services while log_ and the
    // runner still exist. The console log is pointed back at std::clog so later output does not go
    // to a destroyed stream.
    ~RootHub()
    {
        host_->Close();
        Log::SetConsoleStream(&std::clog);
    }

    // Hands the request straight to the REST service's OnRequest, with no HTTP in between. The
    // content type is discarded and only the body text is returned.
    std::string Call(const char* method, const std::string& target, const std::string& body,
                     const Credentials& credentials = Admin)
    {
        std::string output;
        std::string contentType;
        auto& rest = ServiceAs<IHttpRequestProcessor>(host_->GetService("Rest"));
        rest.OnRequest(method, target, body, credentials, contentType, output);
        return output;
    }
    // The parsed reply is kept in reply_, so the returned reference stays valid only until the
    // next Json or Error call on this hub. Text that is not JSON counts as a test failure and is
    // replaced by an empty object so the caller can go on.
    json_object_node& Json(const char* method, const std::string& target, const std::string& body = "",
                           const Credentials& credentials = Admin)
    {
        const std::string text = Call(method, target, body, credentials);
        try {
            reply_ = json_load(text);
        } catch (const json_exception& e) {
            ADD_FAILURE() << "not JSON: " << text;
            reply_ = json_create_object();
        }
        return reply_->as_object();
    }
    // An empty result means the reply carried no "error" member, which is how tests read
    // "accepted".
    std::string Error(const char* method, const std::string& target, const std::string& body = "",
                      const Credentials& credentials = Admin)
    {
        json_object_node& reply = Json(method, target, body, credentials);
        return reply.is_defined("error") ? reply.get_string("error") : std::string();
    }

    // Stays -1 while the hub is meant to keep running. An update or rollback sets it to the code
    // the process would exit with.
    int ExitCode() { return host_->ExitCode(); }
    std::string Log() const { return log_.str(); }
    ScriptedRunner& Runner() { return *runner_; }

    std::shared_ptr<rulestest::FakeAlarmService> alarms = std::make_shared<rulestest::FakeAlarmService>();
    std::shared_ptr<RootService> root;

private:
    TestEnvironment::FreshDirectory dir_;
    ScopedRunner runner_;
    std::ostringstream log_;
    std::unique_ptr<ServiceHost> host_;
    // Owner of the object whose reference Json returns.
    json_node_ptr reply_;
};

// Every changing POST, with either no credentials or a wrong password, is refused. The hub keeps
// running and no command is issued. Reading time and settings needs no credentials at all.
TEST(RootServiceTest, OnlyTheAdministratorChangesAnything)
{
    const char* const posts[][2] = {{"settings", R"({"time":"01/02/2030 10:00:00"})"},
                                    {"time", R"({"time":"01/02/2030 10:00:00"})"},
                                    {"update", "server"},
                                    {"rollback", "server"}};
    for (const auto& post : posts) {
        for (const Credentials& who : {Credentials(), Credentials{"admin", "guess"}}) {
            SCOPED_TRACE(std::string(post[0]) + " as '" + who.user + "'");
            RootHub hub;
            EXPECT_EQ("Access denied.", hub.Error("POST", post[0], post[1], who));
            EXPECT_EQ(-1, hub.ExitCode());
            EXPECT_TRUE(hub.Runner().commands.empty());
        }
    }
    RootHub hub;
    EXPECT_TRUE(hub.Json("GET", "time", "", Credentials()).is_defined("time"));
    EXPECT_TRUE(hub.Json("GET", "settings", "", Credentials()).is_defined("network"));
}

// The content is matched without regard to case. For update, "server" gives 1, "config" gives 2,
// and anything else, empty included, gives 3. For rollback the codes are 5, 6 and 7. Only updates
// that include the server run the version folder's script, and no rollback runs it.
TEST(RootServiceTest, UpdateAndRollbackEndTheHubWithTheirCode)
{
    struct Case {
        const char* command;
        const char* content;
        int code;
        bool runsScript;
    };
    const Case cases[] = {
        {"update", "server", 1, true},   {"update", "SERVER", 1, true}, {"update", "config", 2, false},
        {"update", "Config", 2, false},  {"update", "", 3, true},       {"update", "both", 3, true},
        {"rollback", "server", 5, false}, {"rollback", "Server", 5, false}, {"rollback", "Config", 6, false},
        {"rollback", "", 7, false},      {"rollback", "all", 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " '" + c.content + "'");
        RootHub hub;
        Manifest("../update.xml", "1.1");
        fs::create_directory("../1.1");
        TestEnvironment::WriteText("../1.1/run_additional_updates.sh", "#!/bin/sh\n");
        // A nonzero status from the script: the reply still carries no error, and the log quotes
        // that status.
        hub.Runner().answers["../1.1/run_additional_updates.sh"] = {256, ""};
        json_object_node& reply = hub.Json("POST", c.command, c.content);
        EXPECT_EQ(c.command, reply.get_string("command"));
        EXPECT_FALSE(reply.is_defined("error"));
        EXPECT_EQ(c.code, hub.ExitCode());
        EXPECT_EQ(c.runsScript ? Argvs{{"../1.1/run_additional_updates.sh"}} : Argvs(), hub.Runner().Argvs());
        if (c.runsScript)  // a failing script is logged and the update still goes ahead
            EXPECT_NE(std::string::npos, hub.Log().find("ERROR: Failed to execute additional updates, command "
                                                        "'../1.1/run_additional_updates.sh' exited with code 256."));
    }
}

// The version in ../update.xml picks the folder ../<version>/ for the script. With no manifest,
// the script beside the server folder runs. A version that climbs out of the server folder or
// carries shell characters runs nothing. The update still ends with code 1 in every case.
TEST(RootServiceTest, TheUpdateScriptComesOnlyFromAVersionFolder)
{
    struct Case {
        const char* version;  // null: no update manifest
        const char* script;   // where a script lies
        Argvs run;
    };
    const Case cases[] = {
        {nullptr, "../run_additional_updates.sh", {{"../run_additional_updates.sh"}}},
        {"1.1", nullptr, {}},  // no script: nothing to run
        {"../..", "../../run_additional_updates.sh", {}},
        {"1.1;reboot", nullptr, {}},
        {"$(reboot)", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "none");
        RootHub hub;
        if (c.version) Manifest("../update.xml", c.version);
        if (c.script) TestEnvironment::WriteText(c.script, "#!/bin/sh\n");
        hub.Call("POST", "update", "server");
        EXPECT_EQ(1, hub.ExitCode());
        EXPECT_EQ(c.run, hub.Runner().Argvs());
    }
}

// The server version comes from manifest, update and rollback files beside server/1.0. The config
// version comes from the config folder, and a missing manifest reads as an empty string. Network
// values are parsed from the scripted ifconfig, route and cat outputs. The port is read from the
// settings file two levels up.
TEST(RootServiceTest, SettingsShowVersionsNetworkAndPort)
{
    RootHub hub;
    Manifest("../manifest.xml", "1.0");
    Manifest("../update.xml", "1.1");
    Manifest("../rollback.xml", "0.9");
    Manifest("../../config/manifest.xml", "7");
    TestEnvironment::WriteText("../../stunnel.config", "accept=443\nport=8443\n");
    hub.Runner().answers["/sbin/ifconfig"] = {0, "eth0: flags=1<UP>\n        inet 10.0.0.5  netmask 255.0.0.0\n"};
    hub.Runner().answers["/sbin/route"] = {0, "0.0.0.0 10.0.0.1 0.0.0.0 UG 0 0 0 eth0\n"};
    hub.Runner().answers["/bin/cat"] = {0, "nameserver 10.0.0.2\n"};
    json_object_node& reply = hub.Json("GET", "settings");
    const json_object_node& server = reply.get_object("version").get_object("server");
    EXPECT_EQ("1.0", server.get_string("version"));
    EXPECT_EQ("1.1", server.get_string("update"));
    EXPECT_EQ("0.9", server.get_string("rollback"));
    const json_object_node& config = reply.get_object("version").get_object("config");
    EXPECT_EQ("7", config.get_string("version"));
    EXPECT_EQ("", config.get_string("update"));
    const json_object_node& network = reply.get_object("network");
    EXPECT_EQ("dhcp", network.get_string("mode"));
    EXPECT_EQ("10.0.0.5", network.get_string("address"));
    EXPECT_EQ("255.0.0.0", network.get_string("mask"));
    EXPECT_EQ("10.0.0.1", network.get_string("gateway"));
    EXPECT_EQ("10.0.0.2", network.get_string("dns"));
    EXPECT_EQ(8443, network.get_number("port"));
    EXPECT_FALSE(network.is_defined("portError"));
    EXPECT_TRUE(reply.is_string("time"));
}

// A port file that will not parse yields port 0 and a portError naming the file and line. The
// request as a whole still succeeds and the versions still show.
TEST(RootServiceTest, ABrokenPortFileIsNamedAndTheRestStillShows)
{
    RootHub hub;
    Manifest("../manifest.xml", "1.0");
    TestEnvironment::WriteText("../../stunnel.config", "port=https\n");
    json_object_node& reply = hub.Json("GET", "settings");
    EXPECT_FALSE(reply.is_defined("error"));
    EXPECT_EQ("1.0", reply.get_object("version").get_object("server").get_string("version"));
    const json_object_node& network = reply.get_object("network");
    EXPECT_EQ(0, network.get_number("port"));
    EXPECT_EQ("The port in '../../stunnel.config' is not a whole number from 0 to 65535: 'port=https'",
              network.get_string("portError"));
}

// A network POST writes the port to the file at once but only queues the network commands behind
// an alarm. During the request, just get-services runs, to find the service id.
TEST(RootServiceTest, NetworkChangesRunFromTheAlarmOneSecondLater)
{
    RootHub hub;
    const std::string before = TestEnvironment::ReadText("../../stunnel.config");
    json_object_node& reply = hub.Json(
        "POST", "settings",
        R"({"network":{"mode":"Manual","address":"10.0.0.9","mask":"255.0.0.0","gateway":"10.0.0.1","dns":"10.0.0.2","port":8443}})");
    EXPECT_FALSE(reply.is_defined("error")) << reply.get_string("error");
    EXPECT_EQ("port=8443\n", TestEnvironment::ReadText("../../stunnel.config"));
    const std::vector<DateTime> times = hub.alarms->Times(hub.root.get());
    ASSERT_EQ(1u, times.size());
    // Measured a little after the alarm was set, so slightly under the full second remains; hence
    // the window above 500 ms and up to 1000 ms.
    const long delay = boost::posix_time::time_duration(times[0] - DateTime::Now()).total_milliseconds();
    EXPECT_GT(delay, 500);
    EXPECT_LE(delay, 1000);
    EXPECT_EQ((Argvs{{"/usr/lib/connman/test/get-services"}}), hub.Runner().Argvs());

    hub.Runner().commands.clear();
    // A nonzero status for the first command: it is logged, and set-nameservers still follows with
    // the same id.
    hub.Runner().answers[Method] = {256, ""};  // a failing command is logged; the next one still runs
    // Firing OnAlarm by hand stands in for the alarm service delivering on the loop.
    hub.root->OnAlarm(times[0]);
    EXPECT_EQ((Argvs{{Method, Id, "manual", "10.0.0.9", "255.0.0.0", "10.0.0.1"},
                     {"/usr/lib/connman/test/set-nameservers", Id, "10.0.0.2"}}),
              hub.Runner().Argvs());
    EXPECT_NE(std::string::npos, hub.Log().find("Command </usr/lib/connman/test/set-ipv4-method"));
    hub.Runner().commands.clear();
    hub.root->OnAlarm(times[0]);  // the list was emptied
    EXPECT_TRUE(hub.Runner().commands.empty());
}

// The time text is read month first with a 12-hour clock, so "01:05:09 pm" becomes 13:05:09 in the
// date -s argument. Setting only the time schedules no alarm.
TEST(RootServiceTest, TimeAloneSetsTheClockAndNoAlarm)
{
    RootHub hub;
    EXPECT_EQ("", hub.Error("POST", "settings", R"({"time":"3/04/2031 01:05:09 pm"})"));
    EXPECT_EQ((Argvs{{"date", "-s", "2031-03-04 13:05:09"}}), hub.Runner().Argvs());
    EXPECT_TRUE(hub.alarms->alarms.empty());

    // An empty network still wakes the alarm, with nothing to run.
    hub.Runner().commands.clear();
    EXPECT_EQ("", hub.Error("POST", "settings", R"({"network":{}})"));
    EXPECT_EQ(1u, hub.alarms->Times(hub.root.get()).size());
    EXPECT_TRUE(hub.Runner().commands.empty());
}

// Each refused body leaves the port file, the alarm list and the clock untouched. The third case
// shows the whole body is checked before anything is applied: a valid time is not set when the
// network part fails. The port a request may set runs from 1, while the file reader also accepts
// 0.
TEST(RootServiceTest, ARefusedSettingsRequestChangesNothing)
{
    const std::string manualMissing =
        "Unable to set network settings to manual mode; address, mask, and gateway must all be specified";
    struct Case {
        const char* body;
        std::string error;
    };
    const Case cases[] = {
        {"", "Invalid JSON content."},
        {"[1]", "Invalid JSON content."},
        {R"({"time":"01/02/2030 10:00:00","network":{"mode":"MANUAL","address":"10.0.0.9","mask":"255.0.0.0","port":444}})",
         manualMissing},
        {R"({"time":"01/02/2030 10:00:00\"; reboot; \""})", "Unable to set the time, '01/02/2030 10:00:00\"; reboot; \"' is not a date and time."},
        {R"j({"time":"$(reboot)"})j", "Unable to set the time, '$(reboot)' is not a date and time."},
        {R"({"time":"tomorrow"})", "Unable to set the time, 'tomorrow' is not a date and time."},
        {R"({"time":12})", "The member \"time\" must be a date and time text."},
        {R"({"network":{"mode":"dhcp","port":"443\nconnect=evil"}})", "The network member \"port\" must be a whole number from 1 to 65535."},
        {R"({"network":{"port":0}})", "The network member \"port\" must be a whole number from 1 to 65535."},
        {R"({"network":{"port":443.5}})", "The network member \"port\" must be a whole number from 1 to 65535."},
        {R"({"network":{"port":70000}})", "The network member \"port\" must be a whole number from 1 to 65535."},
        {R"({"network":{"mode":["dhcp"]}})", "The network member \"mode\" must be a text."},
        {R"({"network":{"mode":"dhcp; reboot"}})", "Unable to set network settings, invalid mode"},
        {R"({"network":{"dns":"8.8.8.8\nreboot"}})",
         "Unable to set network settings, the dns entry '8.8.8.8\nreboot' is not an IPv4 address"},
        {R"({"network":{"mode":"manual","address":"../10.0.0.1","mask":"255.0.0.0","gateway":"10.0.0.1"}})",
         "Unable to set network settings, the address '../10.0.0.1' is not an IPv4 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        RootHub hub;
        TestEnvironment::WriteText("../../stunnel.config", "port=443\n");
        const std::string error = hub.Error("POST", "settings", c.body);
        EXPECT_EQ(c.error, error);
        EXPECT_EQ("port=443\n", TestEnvironment::ReadText("../../stunnel.config"));
        EXPECT_TRUE(hub.alarms->alarms.empty());
        // No date command ran, even for bodies whose time alone was valid.
        for (const auto& argv : hub.Runner().Argvs()) EXPECT_NE("date", argv[0]);
        // Firing the alarm by hand shows no network commands were stored to run later.
        hub.root->OnAlarm(DateTime::Now());
        for (const auto& argv : hub.Runner().Argvs()) EXPECT_NE(Method, argv[0]);
    }
}

// A time without seconds gets ":00". A failing date command puts its status in the error.
// Malformed bodies and text with extra characters run no command.
TEST(RootServiceTest, PostTimeSetsTheClockOrSaysWhy)
{
    {
        RootHub hub;
        json_object_node& reply = hub.Json("POST", "time", R"({"time":"12/31/2030 23:59"})");
        EXPECT_EQ("success", reply.get_string("result"));
        EXPECT_TRUE(reply.is_string("time"));
        EXPECT_EQ((Argvs{{"date", "-s", "2030-12-31 23:59:00"}}), hub.Runner().Argvs());
    }
    {
        RootHub hub;
        hub.Runner().answers["date"] = {256, ""};
        EXPECT_EQ("Failed to set date/time, 'date' command exited with code 256.",
                  hub.Error("POST", "time", R"({"time":"12/31/2030 23:59"})"));
    }
    for (const char* body : {"", "[]", R"({"time":"12/31/2030 23:59 `reboot`"})", R"({"when":"now"})"}) {
        SCOPED_TRACE(body);
        RootHub hub;
        EXPECT_FALSE(hub.Error("POST", "time", body).empty());
        EXPECT_TRUE(hub.Runner().commands.empty());
    }
    RootHub hub;
    // An empty body on "time" gives the same message as on "settings".
    EXPECT_EQ("Invalid JSON content.", hub.Error("POST", "time", ""));
}

// Destroying the hub closes the host, and closing must remove the root service's pending alarm
// from the fake.
TEST(RootServiceTest, ClosingDropsThePendingAlarm)
{
    auto hub = std::make_unique<RootHub>();
    hub->Call("POST", "settings", R"({"network":{"mode":"dhcp"}})");
    // This copy keeps the fake alarm service alive after the hub is gone, so it can still be
    // asked.
    auto alarms = hub->alarms;
    // The root service's address is kept only as the key for asking the fake once the hub has been
    // destroyed.
    auto* client = hub->root.get();
    ASSERT_EQ(1u, alarms->Times(client).size());
    hub.reset();
    EXPECT_TRUE(alarms->Times(client).empty());
}

}
