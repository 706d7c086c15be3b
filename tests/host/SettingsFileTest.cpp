/*
 * Tests how ServiceHost writes and reads its settings file through its persisting services, each
 * test working under a TestEnvironment::FreshDirectory with relative paths. A save writes each
 * persisting service's items as XML in creation order, with owner-only permissions and no leftover
 * temporary file, and a load hands them back. A broken file gives way to the newest backup that
 * loads. A save whose text matches the file on disk leaves that file untouched. The last test
 * checks how SettingsFile decides whether the file it replaced was its own earlier write.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <sstream>

#include <boost/filesystem.hpp>

#include "common/BackupFiles.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/host/ServiceHost.h"
#include "tests/host/FakeServices.h"
#include "tests/support/TestEnvironment.h"

namespace fs = boost::filesystem;

namespace {
// The exact bytes a save of Accounts {"admin"} and Zevra {"1A.2B.3C", "a \"quoted\" & <name>"}
// must produce: two-space indentation, escaped quote, ampersand, less-than and greater-than signs,
// and a trailing blank line; the non-persisting Rest service adds no element.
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

// Three services in the order Accounts, Rest, Zevra; only the two PersistingServices reach the
// file and the journal, so their order can be checked against both.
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
    // Shared by all three services, so its entries show the order in which the host called them.
    std::vector<std::string> journal_;
    // Filled through Make's out pointer; the tests set their items only after CreateServices has
    // run.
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
    // Masking with 0777 drops the file-type bits, so this checks that only the owner may read and
    // write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsFileTest, LoadSaveRoundTripIsByteIdenticalAndMakesNoBackup)
{
    TestEnvironment::WriteText("Settings.xml", golden);
    host_->LoadSettings();
    EXPECT_EQ(zevra_->items, (std::vector<std::string>{"1A.2B.3C", "a \"quoted\" & <name>"}));
    // Only the persisting services are asked to load, in creation order; Rest gets no call.
    EXPECT_EQ(journal_, (std::vector<std::string>{"Load Accounts", "Load Zevra"}));

    host_->SaveSettings();
    EXPECT_EQ(TestEnvironment::ReadText("Settings.xml"), golden);
    // The second save produces the same text as the loaded file, so no backup is made; only the
    // third save, whose text differs, copies the old file to Backup/Settings.000, the first backup
    // number.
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
    // The path is given with a backslash and must be reported with forward slashes; the load then
    // goes on without a file and calls no service's Load, so the journal stays empty.
    host_->Parameters()["SettingsPath"] = "conf\\missing.xml";
    host_->LoadSettings();
    Log::SetConsoleStream(&std::clog);
    EXPECT_NE(console.str().find("WARNING: Specified settings file 'conf/missing.xml' does not exist"),
              std::string::npos);
    EXPECT_TRUE(journal_.empty());
}

TEST_F(SettingsFileTest, UnparsableFileFailsTheLoad)
{
    // Truncated XML with no Backup folder to fall back on makes the load throw.
    TestEnvironment::WriteText("Settings.xml", "<Settings><Zevra>");
    EXPECT_THROW(host_->LoadSettings(), XmlException);
}

std::string ItemsFile(const std::string& item)
{
    return "<Settings><Zevra><Item Name=\"" + item + "\" /></Zevra></Settings>";
}

// A broken settings file gives way to the newest backup that loads: the hub starts
// with what it held, the broken file is kept aside and the backup takes its place.
TEST_F(SettingsFileTest, BrokenFileStartsFromTheNewestLoadableBackup)
{
    const std::string broken = "<Settings>\n<Zevra>\n<Item Name=oops/>\n</Settings>";
    struct Case {
        const char* name;
        std::vector<std::string> backups;  // oldest first; "" stands for a broken copy
        std::string loaded;                // "": none loads, start-up fails
    } cases[] = {
        {"newest loads", {"old", "newest"}, "newest"},
        {"newest broken too", {"old", "middle", ""}, "middle"},
        {"no backup", {}, ""},
        {"no backup loads", {"", ""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory inside the fixture's, so backups and aside files from
        // one case cannot leak into the next.
        TestEnvironment::FreshDirectory fresh;
        fs::create_directory("Backup");
        // Backups are written as Settings.000, .001 and so on, oldest first, so the highest number
        // is the newest; an empty entry is written as truncated XML.
        for (size_t i = 0; i < c.backups.size(); ++i)
            TestEnvironment::WriteText("Backup/Settings.00" + std::to_string(i),
                                       c.backups[i].empty() ? "<Settings><Zevra>" : ItemsFile(c.backups[i]));
        TestEnvironment::WriteText("Settings.xml", broken);
        zevra_->items.clear();
        std::ostringstream console;
        // Console output is captured here and restored before any check; only XmlException is
        // caught, so any other failure ends the test.
        Log::SetConsoleStream(&console);
        std::string failure;
        try {
            host_->LoadSettings();
        } catch (const XmlException& e) {
            failure = e.Message();
        }
        Log::SetConsoleStream(&std::clog);

        // The place is told either way.
        EXPECT_NE(console.str().find("ERROR: Settings file 'Settings.xml' does not load, line 3: "), std::string::npos)
            << console.str();
        std::vector<std::string> aside;
        // The suffix after "Settings.xml.bad-" is not fixed, so the aside file is found by its
        // prefix.
        for (auto& entry : fs::directory_iterator("."))
            if (entry.path().filename().string().rfind("Settings.xml.bad-", 0) == 0) aside.push_back(entry.path().string());
        // When no backup loads, the load throws and nothing moves: the broken file stays in place
        // and no aside copy is made.
        if (c.loaded.empty()) {
            EXPECT_EQ(0u, failure.find("An XML error has occurred in file 'Settings.xml'. Line 3: ")) << failure;
            EXPECT_TRUE(aside.empty());
            EXPECT_EQ(TestEnvironment::ReadText("Settings.xml"), broken);
            continue;
        }
        EXPECT_EQ(failure, "");
        EXPECT_EQ(zevra_->items, std::vector<std::string>{c.loaded});
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(TestEnvironment::ReadText(aside[0]), broken);
        struct stat info;
        ASSERT_EQ(stat(aside[0].c_str(), &info), 0);
        // The aside copy keeps the same owner-only mode as the settings file.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // The next start finds a good file.
        EXPECT_EQ(TestEnvironment::ReadText("Settings.xml"), ItemsFile(c.loaded));
        // substr(2) drops the "./" that the directory iterator puts before the name.
        EXPECT_NE(console.str().find("WARNING: Settings file 'Settings.xml' kept as '" + aside[0].substr(2)),
                  std::string::npos)
            << console.str();
    }
}

TEST_F(SettingsFileTest, EmptyPathLoadsAndSavesNothing)
{
    // An empty path turns off both load and save; is_empty also shows that no backup folder and no
    // temporary file was created.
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
        // Writes a start element and then throws, so the partial output can only reach the
        // temporary file.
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

    // The directory does not exist, so the temporary file cannot be created; the save must throw
    // rather than pass quietly.
    host.Parameters()["SettingsPath"] = "no/such/dir/Settings.xml";
    EXPECT_THROW(host.SaveSettings(), Exception);
}

// Every successful POST asks for a save; one that changes nothing must not touch
// the disk (same inode and time, no backup), one that changes something makes
// exactly one backup. A file someone else changed or removed is written again.
TEST_F(SettingsFileTest, SaveWritesOnlyWhenTheTextDiffers)
{
    struct Case {
        const char* name;
        bool loadFirst;                         // else a first save creates the file
        std::function<void()> between;          // after the first save or load
        std::vector<std::string> items;         // what the service holds at the second save
        bool written;
    } cases[] = {
        {"loaded, nothing changed", true, nullptr, {"1A.2B.3C", "a \"quoted\" & <name>"}, false},
        {"saved, nothing changed", false, nullptr, {"1A.2B.3C", "a \"quoted\" & <name>"}, false},
        {"loaded, a name changed", true, nullptr, {"1A.2B.3C", "renamed"}, true},
        {"saved, a device added", false, nullptr, {"1A.2B.3C", "a \"quoted\" & <name>", "new"}, true},
        {"edited by hand since", false, [] { TestEnvironment::WriteText("Settings.xml", "<Settings />"); },
         {"1A.2B.3C", "a \"quoted\" & <name>"}, true},
        {"removed since", true, [] { fs::remove("Settings.xml"); }, {"1A.2B.3C", "a \"quoted\" & <name>"}, true},
    };
    // Each case first gets the golden file either by loading it or by saving the same items, may
    // then change the disk behind the host, and then saves c.items.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::FreshDirectory fresh;
        accounts_->items = {"admin"};
        if (c.loadFirst) {
            TestEnvironment::WriteText("Settings.xml", golden);
            host_->LoadSettings();
        } else {
            zevra_->items = {"1A.2B.3C", "a \"quoted\" & <name>"};
            host_->SaveSettings();
        }
        ASSERT_EQ(TestEnvironment::ReadText("Settings.xml"), golden);
        if (c.between) c.between();
        const size_t backupsBefore = BackupFiles().List("Settings.xml").size();
        struct stat before = {};
        // existed is false only in the "removed since" case; with no old file there is nothing to
        // back up, so that case expects no new backup.
        const bool existed = stat("Settings.xml", &before) == 0;

        zevra_->items = c.items;
        host_->SaveSettings();

        struct stat after = {};
        ASSERT_EQ(stat("Settings.xml", &after), 0);
        const size_t backupsAdded = BackupFiles().List("Settings.xml").size() - backupsBefore;
        if (!c.written) {
            // An unchanged inode together with an unchanged nanosecond mtime shows the file was
            // neither replaced by a rename nor rewritten in place.
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
            EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
            EXPECT_EQ(backupsAdded, 0u);
            EXPECT_EQ(TestEnvironment::ReadText("Settings.xml"), golden);
            continue;
        }
        EXPECT_EQ(backupsAdded, existed ? 1u : 0u);
        EXPECT_FALSE(fs::exists("Settings.tmp"));
        EXPECT_EQ(after.st_mode & 0777, 0600u);
        const std::string text = TestEnvironment::ReadText("Settings.xml");
        // For the items that are neither "new" nor "renamed" it searches for Name="1A.2B.3C"
        // instead, because an escaped name such as the quoted one does not appear verbatim in the
        // file.
        for (const auto& item : c.items) EXPECT_NE(text.find("Name=\"" + (item == "new" || item == "renamed" ? item : "1A.2B.3C") + "\""), std::string::npos);
        // The next save with nothing changed writes nothing again.
        host_->SaveSettings();
        struct stat again = {};
        ASSERT_EQ(stat("Settings.xml", &again), 0);
        // The file now matches the services' text, so a third save must keep the same inode and
        // add no backup.
        EXPECT_EQ(after.st_ino, again.st_ino);
        EXPECT_EQ(BackupFiles().List("Settings.xml").size() - backupsBefore, backupsAdded);
    }
}
}

// Only a file the hub wrote itself, untouched since, counts as its own: a loaded file
// or one edited by hand may hold clear-text secrets, so its backup is scrubbed.
TEST(SettingsFileOwnership, AReplacedFileIsOwnOnlyWhenTheHubWroteItAndNobodyTouchedIt)
{
    TestEnvironment::FreshDirectory fresh;
    TestEnvironment::WriteText("Settings.xml", "<Settings>loaded</Settings>");
    // Loaded records the current file as loaded rather than written, so replacing it does not
    // count as replacing the hub's own write.
    SettingsFile file;
    file.Loaded("Settings.xml");
    const struct {
        const char* step;
        std::function<void()> before;
        bool own;
    } steps[] = {
        {"the loaded file replaced", nullptr, false},
        {"the hub's own write replaced", nullptr, true},
        {"a file edited by hand replaced", [] { TestEnvironment::WriteText("Settings.xml", "<Settings>hand</Settings>"); },
         false},
        {"the own write after it replaced", nullptr, true},
    };
    int generation = 0;
    for (const auto& step : steps) {
        if (step.before) step.before();
        // Each step writes a new generation number, so the text always differs from the file on
        // disk and every Write must replace it.
        ASSERT_TRUE(file.Write("Settings.xml", "<Settings>" + std::to_string(++generation) + "</Settings>", "Settings.tmp"))
            << step.step;
        // Step 1 replaces the loaded file, step 2 the hub's write from step 1, step 3 a
        // hand-edited file, and step 4 the hub's write from step 3; only steps 2 and 4 count as
        // own.
        EXPECT_EQ(step.own, file.ReplacedOwnWrite()) << step.step;
    }
}
