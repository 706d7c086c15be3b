#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include <boost/filesystem.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/host/ServiceHost.h"
#include "tests/host/FakeServices.h"
#include "tests/support/TestEnvironment.h"

namespace fs = boost::filesystem;

namespace {
const char* const golden =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Settings>\n"
    "  <Accounts>\n"
    "    <Item Name=\"admin\" />\n"
    "  </Accounts>\n"
    "  <Zevra>\n"
    "    <Item Name=\"1A.2B.3C\" />\n"
    "    <Item Name=\"a &quot;quoted&quot; &amp; &lt;name&gt;\" />\n"
    "  </Zevra>\n"
    "</Settings>\n"
    "\n";

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_ = std::make_unique<ServiceHost>(std::vector<ServiceFactory>{
            Make<PersistingService>("Accounts", journal_, &accounts_), Make<RecordingService>("Rest", journal_),
            Make<PersistingService>("Zevra", journal_, &zevra_)});
        host_->CreateServices();
    }

    TestEnvironment::FreshDirectory directory_;
    std::vector<std::string> journal_;
    std::shared_ptr<PersistingService> accounts_, zevra_;
    std::unique_ptr<ServiceHost> host_;
};

TEST_F(SettingsFileTest, SaveWritesEachPersistingServiceInOrder)
{
    accounts_->items = {"admin"};
    zevra_->items = {"1A.2B.3C", "a \"quoted\" & <name>"};
    host_->SaveSettings();
    EXPECT_EQ(TestEnvironment::ReadText("Settings.xml"), golden);
    EXPECT_FALSE(fs::exists("Settings.tmp"));
    struct stat info;
    ASSERT_EQ(stat("Settings.xml", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsFileTest, LoadSaveRoundTripIsByteIdenticalAndMakesNoBackup)
{
    TestEnvironment::WriteText("Settings.xml", golden);
    host_->LoadSettings();
    EXPECT_EQ(zevra_->items, (std::vector<std::string>{"1A.2B.3C", "a \"quoted\" & <name>"}));
    EXPECT_EQ(journal_, (std::vector<std::string>{"Load Accounts", "Load Zevra"}));

    host_->SaveSettings();
    EXPECT_EQ(TestEnvironment::ReadText("Settings.xml"), golden);
    EXPECT_FALSE(fs::exists("Backup"));

    zevra_->items.push_back("new");
    host_->SaveSettings();
    EXPECT_EQ(TestEnvironment::ReadText("Backup/Settings.000"), golden);
    EXPECT_NE(TestEnvironment::ReadText("Settings.xml"), golden);
}

TEST_F(SettingsFileTest, MissingFileIsAWarningWithForwardSlashes)
{
    std::ostringstream console;
    Log::SetConsoleStream(&console);
    host_->Parameters()["SettingsPath"] = "conf\\missing.xml";
    host_->LoadSettings();
    Log::SetConsoleStream(&std::clog);
    EXPECT_NE(console.str().find("WARNING: Specified settings file 'conf/missing.xml' does not exist"),
              std::string::npos);
    EXPECT_TRUE(journal_.empty());
}

TEST_F(SettingsFileTest, UnparsableFileFailsTheLoad)
{
    TestEnvironment::WriteText("Settings.xml", "<Settings><Zevra>");
    EXPECT_THROW(host_->LoadSettings(), XmlException);
}

TEST_F(SettingsFileTest, EmptyPathLoadsAndSavesNothing)
{
    host_->Parameters()["SettingsPath"] = "";
    zevra_->items = {"x"};
    host_->LoadSettings();
    host_->SaveSettings();
    EXPECT_TRUE(journal_.empty());
    EXPECT_TRUE(fs::is_empty(directory_.Path()));
}

TEST_F(SettingsFileTest, FailedWriteKeepsTheOldFile)
{
    TestEnvironment::WriteText("Settings.xml", golden);
    // A save that throws half-way must not replace the good file.
    struct Failing : PersistingService {
        using PersistingService::PersistingService;
        void Save(Xml::XmlWriter& writer) override
        {
            writer.WriteStartElement("Broken");
            throw Exception("disk on fire");
        }
    };
    std::vector<std::string> journal;
    ServiceHost host({Make<Failing>("Zevra", journal)});
    host.CreateServices();
    EXPECT_THROW(host.SaveSettings(), Exception);
    EXPECT_EQ(TestEnvironment::ReadText("Settings.xml"), golden);
    EXPECT_FALSE(fs::exists("Settings.tmp"));

    host.Parameters()["SettingsPath"] = "no/such/dir/Settings.xml";
    EXPECT_THROW(host.SaveSettings(), Exception);
}
}
