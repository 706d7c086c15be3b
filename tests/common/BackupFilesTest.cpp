#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <stdexcept>

#include <boost/filesystem.hpp>

#include "common/BackupFiles.h"
#include "tests/support/TestEnvironment.h"

namespace {
namespace fs = boost::filesystem;

struct Killed : std::runtime_error {
    Killed() : std::runtime_error("killed") {}
};

class BackupFilesTest : public ::testing::Test {
protected:
    // Long enough that a copy cut in half cannot pass for a whole one.
    static std::string Version(int n) { return std::string(200, 'a' + n % 26) + " version " + std::to_string(n); }

    void Save(const BackupFiles& backups, int n)
    {
        TestEnvironment::WriteText("Settings.xml", Version(n));
        backups.Add("Settings.xml");
    }

    // The version held by every backup, oldest first; a backup that is no whole
    // version is a failure.
    std::vector<int> Versions(const BackupFiles& backups, int highest)
    {
        std::map<std::string, int> known;
        for (int n = 0; n <= highest; ++n) known[Version(n)] = n;
        std::vector<int> versions;
        for (const auto& path : backups.List("Settings.xml")) {
            const auto found = known.find(TestEnvironment::ReadText(path));
            if (found == known.end()) {
                ADD_FAILURE() << path << " holds no whole version";
                continue;
            }
            versions.push_back(found->second);
        }
        return versions;
    }

    static bool Ascending(const std::vector<int>& versions)
    {
        for (size_t i = 1; i < versions.size(); ++i)
            if (versions[i] <= versions[i - 1]) return false;
        return true;
    }

    TestEnvironment::FreshDirectory directory_;
};

// Every backup's name, in the folder's order.
std::vector<std::string> Names(const BackupFiles& backups)
{
    std::vector<std::string> names;
    for (const auto& path : backups.List("Settings.xml")) names.push_back(fs::path(path).filename().string());
    return names;
}

// A kill at any step leaves whole copies in the order they were made, and the
// next backup is again the highest number and the rest are kept in order: for an
// ordinary copy and for the one after .FFF, which numbers the copies from 0 again.
TEST_F(BackupFilesTest, KillAtEveryStepKeepsOrderAndWholeCopies)
{
    const int keep = 4;
    struct Case {
        const char* name;
        int firstNumber;  // of the copies already there
        int steps;        // of the next backup when nothing is killed
    } cases[] = {
        {"ordinary copy", 0, 3},
        {"after the last three-digit number", 0xFFB, 3 + keep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prefill = [&](const BackupFiles& backups) {
            fs::create_directory("Backup");
            for (int n = 0; n < keep; ++n) {
                char name[32];
                std::snprintf(name, sizeof name, "Backup/Settings.%03X", c.firstNumber + n);
                TestEnvironment::WriteText(name, Version(n));
            }
            ASSERT_EQ(Versions(backups, keep - 1), (std::vector<int>{0, 1, 2, 3}));
        };
        int steps = 0;
        {
            TestEnvironment::FreshDirectory counting;
            BackupFiles backups("Backup", keep);
            prefill(backups);
            backups.SetStepHook([&](const std::string&) { ++steps; });
            Save(backups, keep);
            EXPECT_EQ(Versions(backups, keep), (std::vector<int>{1, 2, 3, 4}));
        }
        EXPECT_EQ(steps, c.steps);  // copying, rename, remove, and one renumber per kept copy when numbering again

        for (int kill = 0; kill < steps; ++kill) {
            SCOPED_TRACE("kill at step " + std::to_string(kill));
            TestEnvironment::FreshDirectory fresh;
            BackupFiles backups("Backup", keep);
            prefill(backups);

            int step = 0;
            backups.SetStepHook([&](const std::string&) {
                if (step++ == kill) throw Killed();
            });
            EXPECT_THROW(Save(backups, keep), Killed);
            std::vector<int> afterKill = Versions(backups, keep);
            EXPECT_TRUE(Ascending(afterKill));

            backups.SetStepHook(nullptr);
            for (int n = keep + 1; n < keep + 3; ++n) {
                Save(backups, n);
                const std::vector<int> versions = Versions(backups, n);
                EXPECT_TRUE(Ascending(versions));
                ASSERT_FALSE(versions.empty());
                EXPECT_EQ(versions.back(), n);
                EXPECT_EQ(versions.size(), static_cast<size_t>(keep));
            }
            // Readers find three-digit names again.
            for (const std::string& name : Names(backups)) EXPECT_EQ(name.size(), std::string("Settings.000").size()) << name;
        }
    }
}

// Nothing is renamed on an ordinary backup: the older copies keep their names
// (and so their inodes), one copy is added and the oldest beyond keep removed.
TEST_F(BackupFilesTest, OrdinaryBackupAddsOneCopyAndRemovesTheOldest)
{
    const int keep = 3;
    BackupFiles backups("Backup", keep);
    for (int n = 0; n < 5; ++n) Save(backups, n);
    EXPECT_EQ(Names(backups), (std::vector<std::string>{"Settings.002", "Settings.003", "Settings.004"}));
    struct stat before;
    ASSERT_EQ(::stat("Backup/Settings.003", &before), 0);
    std::vector<std::string> steps;
    backups.SetStepHook([&](const std::string& step) { steps.push_back(step); });
    Save(backups, 5);
    EXPECT_EQ(steps, (std::vector<std::string>{"copying", "rename", "remove"}));
    EXPECT_EQ(Names(backups), (std::vector<std::string>{"Settings.003", "Settings.004", "Settings.005"}));
    struct stat after;
    ASSERT_EQ(::stat("Backup/Settings.003", &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(Versions(backups, 5), (std::vector<int>{3, 4, 5}));
}

// Copies left with a gap (an older version of the hub removed before it renamed)
// still put the newest copy last.
TEST_F(BackupFilesTest, GapDoesNotPutTheNewestCopyLow)
{
    fs::create_directory("Backup");
    TestEnvironment::WriteText("Backup/Settings.002", Version(2));
    TestEnvironment::WriteText("Backup/Settings.003", Version(3));
    TestEnvironment::WriteText("Backup/Settings.partial", "half a cop");  // a kill during a copy
    TestEnvironment::WriteText("Backup/Other.000", "another file's backup");
    BackupFiles backups("Backup", 32);
    Save(backups, 4);
    EXPECT_EQ(Versions(backups, 4), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(TestEnvironment::ReadText("Backup/Settings.002"), Version(2));
    EXPECT_EQ(TestEnvironment::ReadText("Backup/Settings.004"), Version(4));
    EXPECT_EQ(TestEnvironment::ReadText("Backup/Other.000"), "another file's backup");
}

// Backups may hold account secrets: private whatever the mode of the file or of
// older copies.
TEST_F(BackupFilesTest, BackupsArePrivate)
{
    fs::create_directory("Backup");
    TestEnvironment::WriteText("Backup/Settings.000", Version(0));
    ::chmod("Backup/Settings.000", 0644);
    TestEnvironment::WriteText("Settings.xml", Version(1));
    ::chmod("Settings.xml", 0644);
    BackupFiles backups("Backup", 32);
    backups.Add("Settings.xml");
    for (const auto& path : backups.List("Settings.xml")) {
        SCOPED_TRACE(path);
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    BackupFiles::Replace("Backup/Settings.000", "rewritten");
    struct stat info;
    ASSERT_EQ(::stat("Backup/Settings.000", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(TestEnvironment::ReadText("Backup/Settings.000"), "rewritten");
    EXPECT_FALSE(fs::exists("Backup/Settings.000.partial"));
}

TEST_F(BackupFilesTest, NumbersBeyondThreeDigitsSortAsNumbers)
{
    fs::create_directory("Backup");
    TestEnvironment::WriteText("Backup/Settings.FFF", Version(1));
    TestEnvironment::WriteText("Backup/Settings.1000", Version(2));
    BackupFiles backups("Backup", 32);
    EXPECT_EQ(Versions(backups, 2), (std::vector<int>{1, 2}));
}
}

// A file about to be replaced is kept by a hard link: no copy is written, the newest
// backup is the old file itself, and the replacement leaves it the old content. A kill
// before the link leaves the backups as they were.
TEST_F(BackupFilesTest, AFileAboutToBeReplacedIsKeptByALink)
{
    const int keep = 3;
    BackupFiles backups("Backup", keep);
    for (int n = 0; n < keep; ++n) Save(backups, n);
    TestEnvironment::WriteText("Settings.xml", Version(3));

    std::vector<std::string> steps;
    backups.SetStepHook([&](const std::string& step) {
        steps.push_back(step);
        if (step == "link" && steps.size() == 1) throw Killed();
    });
    EXPECT_THROW(backups.AddBeforeReplace("Settings.xml"), Killed);
    EXPECT_EQ(Versions(backups, 3), (std::vector<int>{0, 1, 2}));

    steps.clear();
    backups.SetStepHook([&](const std::string& step) { steps.push_back(step); });
    backups.AddBeforeReplace("Settings.xml");
    EXPECT_EQ(steps, (std::vector<std::string>{"link", "remove"}));
    struct stat file, newest;
    ASSERT_EQ(::stat("Settings.xml", &file), 0);
    ASSERT_EQ(::stat(backups.List("Settings.xml").back().c_str(), &newest), 0);
    EXPECT_EQ(file.st_ino, newest.st_ino);

    BackupFiles::Replace("Settings.xml", Version(4));
    EXPECT_EQ(TestEnvironment::ReadText("Settings.xml"), Version(4));
    EXPECT_EQ(Versions(backups, 4), (std::vector<int>{1, 2, 3}));
}
