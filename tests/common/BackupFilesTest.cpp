#include <gtest/gtest.h>

#include <sys/stat.h>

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

// A kill at any step leaves whole copies in the order they were made, and the
// next backup is again the highest number and the rest are kept in order.
TEST_F(BackupFilesTest, KillAtEveryStepKeepsOrderAndWholeCopies)
{
    const int keep = 4;
    int steps = 0;
    {
        TestEnvironment::FreshDirectory counting;
        BackupFiles backups("Backup", keep);
        for (int n = 0; n < keep; ++n) Save(backups, n);
        backups.SetStepHook([&](const std::string&) { ++steps; });
        Save(backups, keep);
    }
    ASSERT_GE(steps, 3 + keep);  // copying, rename, remove, one renumber per kept copy

    for (int kill = 0; kill < steps; ++kill) {
        SCOPED_TRACE("kill at step " + std::to_string(kill));
        TestEnvironment::FreshDirectory fresh;
        BackupFiles backups("Backup", keep);
        for (int n = 0; n < keep; ++n) Save(backups, n);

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
        // Readers find the usual names again: .000 the oldest, the newest at keep-1.
        EXPECT_TRUE(fs::exists("Backup/Settings.000"));
        EXPECT_EQ(TestEnvironment::ReadText("Backup/Settings.003"), Version(keep + 2));
    }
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
    EXPECT_EQ(TestEnvironment::ReadText("Backup/Settings.000"), Version(2));
    EXPECT_EQ(TestEnvironment::ReadText("Backup/Settings.002"), Version(4));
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
