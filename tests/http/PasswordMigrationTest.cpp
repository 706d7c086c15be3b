// The hub's own save migrating a clear-text password to a hash: no copy in Backup/
// may keep the clear text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include "common/BackupFiles.h"
#include "dwserver/host/ServiceFactories.h"
#include "dwserver/host/ServiceHost.h"
#include "tests/http/HttpTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {
namespace fs = boost::filesystem;

// Builds an XML settings text with one admin account whose Password attribute is the given text;
// extra goes after Accounts, so each older copy can be told apart.
std::string Settings(const std::string& password, const std::string& extra = "")
{
    return "<?xml version=\"1.0\"?>\n<Settings>\n  <Accounts>\n    <Account User=\"admin\" Password=\"" + password +
           "\" Role=\"Admin\" />\n  </Accounts>" + extra + "\n</Settings>\n";
}

class PasswordMigrationTest : public testing::Test {
protected:
    // Builds a host with the Rest and Auth services and a NullRulesService, initialises Rest and
    // Auth with the host's parameters, then loads Settings.xml. The services exist and are
    // initialised before the settings are read.
    void Start()
    {
        host = std::make_unique<ServiceHost>(std::vector<ServiceFactory>{
            CreateRestService, CreateAuthService,
            [](IServiceHost&) -> std::shared_ptr<IService> { return std::make_shared<NullRulesService>(); }});
        host->CreateServices();
        for (const char* key : {"Rest", "Auth"}) host->GetService(key)->Initialize(host->Parameters());
        host->LoadSettings();
    }

    // Lists the backup copies of Settings.xml, as BackupFiles reports them.
    static std::vector<std::string> Backups() { return BackupFiles().List("Settings.xml"); }

    TestEnvironment::FreshDirectory directory;
    // Held for the fixture's life so a test can read what the save logged.
    LogCapture log;
    std::unique_ptr<ServiceHost> host;
};

TEST_F(PasswordMigrationTest, NoBackupKeepsTheClearTextAfterTheMigration)
{
    struct Case {
        const char* name;
        int olderClearCopies;  // backups an older hub left with the clear text
    } cases[] = {{"first save migrates", 0}, {"older copies too", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own FreshDirectory, so the backup count asserted below covers only
        // that case's copies.
        TestEnvironment::FreshDirectory fresh;
        for (int i = 0; i < c.olderClearCopies; ++i) {
            TestEnvironment::WriteText("Settings.xml", Settings("s3cret-clear", "<Zevra n=\"" + std::to_string(i) + "\"/>"));
            // Each older copy carries its own Zevra n marker; it is written before the clear-text
            // file that Start will load.
            BackupFiles().Add("Settings.xml");
        }
        TestEnvironment::WriteText("Settings.xml", Settings("s3cret-clear"));
        ::chmod("Settings.xml", 0644);
        Start();
        host->SaveSettings();  // hashes the password: a migration

        EXPECT_EQ(std::string::npos, TestEnvironment::ReadText("Settings.xml").find("s3cret-clear"));
        const auto backups = Backups();
        // The save adds one copy to the older ones: with three older copies, four backups are
        // expected.
        ASSERT_EQ(backups.size(), static_cast<size_t>(c.olderClearCopies + 1));
        for (const auto& backup : backups) {
            SCOPED_TRACE(backup);
            const std::string text = TestEnvironment::ReadText(backup);
            EXPECT_EQ(std::string::npos, text.find("s3cret-clear"));
            // Every copy, the older ones included, now holds a pbkdf2-sha256 hash where the clear
            // text was.
            EXPECT_NE(std::string::npos, text.find("Password=\"pbkdf2-sha256$"));
            struct stat info;
            ASSERT_EQ(::stat(backup.c_str(), &info), 0);
            // Backups are readable by the owner only, even though Settings.xml was made 0644.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
        // What else the copies held stays.
        if (c.olderClearCopies > 0) {
            // The first listed backup is the one written with n="0", so rewriting its password
            // kept the rest of its content.
            EXPECT_NE(std::string::npos, TestEnvironment::ReadText(backups.front()).find("<Zevra n=\"0\""));
        }
    }
}

// A copy whose password is already a hash is left byte for byte.
TEST_F(PasswordMigrationTest, HashedCopiesAreNotRewritten)
{
    fs::create_directory("Backup");
    const std::string hashed = Settings("pbkdf2-sha256$20000$c2FsdA==$aGFzaA==", "<Zevra/>");
    TestEnvironment::WriteText("Backup/Settings.000", hashed);
    TestEnvironment::WriteText("Settings.xml", Settings("pbkdf2-sha256$20000$c2FsdA==$aGFzaA=="));
    Start();
    host->SaveSettings();
    // The pre-hashed copy must match the exact text written, and no rewrite message may be logged.
    EXPECT_EQ(hashed, TestEnvironment::ReadText("Backup/Settings.000"));
    EXPECT_EQ(std::string::npos, log.Text().find("rewritten without clear-text secrets"));
}
}
