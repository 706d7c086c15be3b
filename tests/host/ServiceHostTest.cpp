#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "common/Exception.h"
#include "common/xml/Xml.h"
#include "dwserver/host/ServiceHost.h"
#include "tests/host/FakeServices.h"
#include "tests/support/TestEnvironment.h"

namespace {
TEST(ServiceHostTest, ServicesRunInCreationOrderAndCloseInReverse)
{
    std::vector<std::string> journal;
    ServiceHost host({Make<RecordingService>("Alarm", journal), Make<PersistingService>("Auth", journal),
                      Make<RecordingService>("Console", journal)});
    host.Parameters()["SettingsPath"] = "";
    host.Initialize();
    host.Close();
    EXPECT_EQ(journal, (std::vector<std::string>{"Initialize Alarm", "Initialize Auth", "Initialize Console",
                                                 "Loaded Alarm", "Loaded Auth", "Loaded Console", "Close Console",
                                                 "Close Auth", "Close Alarm"}));
}

TEST(ServiceHostTest, EveryServiceExistsBeforeAnyIsInitialised)
{
    std::vector<std::string> journal;
    std::vector<std::string> seen;
    struct LookingService : RecordingService {
        LookingService(std::string key, std::vector<std::string>& journal, IServiceHost& host,
                       std::vector<std::string>& seen)
            : RecordingService(std::move(key), journal), host_(host), seen_(seen) {}
        void Initialize(ParameterMap&) override { seen_.push_back(host_.GetService("last")->Key()); }
        IServiceHost& host_;
        std::vector<std::string>& seen_;
    };
    ServiceHost host({[&](IServiceHost& h) { return std::make_shared<LookingService>("First", journal, h, seen); },
                      Make<RecordingService>("Last", journal)});
    host.Parameters()["SettingsPath"] = "";
    host.Initialize();
    EXPECT_EQ(seen, std::vector<std::string>{"Last"});
}

TEST(ServiceHostTest, GetServiceIgnoresCaseAndNamesAMissingKey)
{
    std::vector<std::string> journal;
    ServiceHost host({Make<RecordingService>("Zevra", journal)});
    host.CreateServices();
    EXPECT_STREQ(host.GetService("zEVRA")->Key(), "Zevra");
    try {
        host.GetService("Rest");
        FAIL();
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ(e.Message(), "Key 'Rest' not found.");
    }
}

TEST(ServiceHostTest, ExitCodeStartsRunning)
{
    ServiceHost host({});
    EXPECT_EQ(host.ExitCode(), -1);
    host.ExitCode(3);
    EXPECT_EQ(host.ExitCode(), 3);
}

// The six manifests sit one and two levels above the working directory.
TEST(ServiceHostTest, VersionInfoComesFromTheManifests)
{
    namespace fs = boost::filesystem;
    fs::create_directories("hub/config");
    fs::create_directories("hub/server/current/bin");
    TestEnvironment::WriteText("hub/server/current/manifest.xml", "<Manifest Version=\"1.2.3\"/>");
    TestEnvironment::WriteText("hub/server/current/update.xml", "<Manifest Version=\"1.3\"/>");
    TestEnvironment::WriteText("hub/server/config/manifest.xml", "<Manifest Version=\"7\"/>");
    TestEnvironment::WriteText("hub/server/config/rollback.xml", "<Manifest/>");
    fs::create_directories("hub/server/config");
    TestEnvironment::WriteText("hub/server/config/manifest.xml", "<Manifest Version=\"7\"/>");
    fs::current_path("hub/server/current/bin");

    ServiceHost host({});
    VersionInfo info;
    host.GetVersionInfo(info);
    EXPECT_EQ(info.server.version, "1.2.3");
    EXPECT_EQ(info.server.update, "1.3");
    EXPECT_EQ(info.server.rollback, "");
    EXPECT_EQ(info.config.version, "7");
    EXPECT_EQ(info.config.update, "");
    EXPECT_EQ(info.config.rollback, "");

    TestEnvironment::WriteText("../update.xml", "not xml <");
    EXPECT_THROW(host.GetVersionInfo(info), XmlException);
    fs::current_path(TestEnvironment::Dir());
}
}
