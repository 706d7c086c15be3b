// A settings save stopped after any one of its steps, as a kill there would stop it:
// the next start must load the old or the new settings whole, and find the backups
// complete and numbered in the order they were made.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/BackupFiles.h"
#include "common/xml/XmlDocument.h"
#include "common/xml/XmlNodeList.h"
#include "dwserver/host/ServiceHost.h"
#include "tests/host/FakeServices.h"
#include "tests/support/TestEnvironment.h"

namespace {

// What the hook throws: no error type the save path knows, so nothing catches it.
struct Killed {};

// Every save writes one generation: several items that all name it, so a torn or
// mixed file shows.
std::vector<std::string> Generation(int number)
{
    std::vector<std::string> items;
    for (const char* part : {"first", "second", "third"}) items.push_back("g" + std::to_string(number) + "-" + part);
    return items;
}

// The generation the items hold; -1 when they are not one whole generation.
int GenerationOf(const std::vector<std::string>& items)
{
    if (items.size() != 3) return -1;
    const std::size_t dash = items[0].find('-');
    if (items[0].empty() || items[0][0] != 'g' || dash == std::string::npos) return -1;
    const int number = std::stoi(items[0].substr(1, dash - 1));
    return items == Generation(number) ? number : -1;
}

int GenerationInFile(const std::string& path)
{
    Xml::XmlDocument document;
    document.Load(path);
    std::vector<std::string> items;
    auto nodes = document.SelectNodes("/Settings/Zevra/Item");
    for (int i = 0; i < nodes.Length(); ++i) items.push_back(nodes[i].GetAttribute("Name"));
    return GenerationOf(items);
}

// One hub: a host with one persisting service, over the settings in the current folder.
struct Hub {
    Hub()
        : host(std::vector<ServiceFactory>{Make<PersistingService>("Zevra", journal, &zevra)})
    {
        host.Parameters()["SettingsPath"] = "Settings.xml";
        host.CreateServices();
    }
    void Save(int generation)
    {
        zevra->items = Generation(generation);
        host.SaveSettings();
    }
    // The generation a fresh start loads; -1 for anything but one whole generation.
    int Load()
    {
        host.LoadSettings();
        return GenerationOf(zevra->items);
    }

    std::vector<std::string> journal;
    std::shared_ptr<PersistingService> zevra;
    ServiceHost host;
};

// The backups are complete copies, oldest first, none newer than the settings in
// place. A save stopped after its backup leaves a copy of the file in place, which the
// next save copies again: a generation may appear twice, never out of order.
void ExpectBackupsInOrder(int current)
{
    const std::vector<std::string> backups = BackupFiles().List("Settings.xml");
    int previous = -1;
    for (const std::string& backup : backups) {
        int generation = -1;
        ASSERT_NO_THROW(generation = GenerationInFile(backup)) << backup;
        EXPECT_GE(generation, previous) << backup << " is older than the copy before it";
        EXPECT_GE(generation, 0) << backup << " is not one whole generation";
        previous = generation;
    }
    EXPECT_LE(previous, current) << "a backup is newer than the settings in place";
}

struct KillCase {
    const char* step;  // the save is stopped when it reaches this step ...
    int occurrence;    // ... for this time
    int savesBefore;   // saves made before the one that is stopped
    bool newKept;      // whether the stopped save's settings are the ones in place
    bool nearWrap;     // the backups were moved to the last numbers before the save
};

// Backup numbers only grow; the copies are numbered from 0 again after .FFF. Moving
// the copies to end just below it lets the next save reach that renumbering.
void MoveBackupsNearTheWrap()
{
    const std::vector<std::string> backups = BackupFiles().List("Settings.xml");
    const int last = 0xFFE;
    for (std::size_t i = backups.size(); i-- > 0;) {
        char name[32];
        std::snprintf(name, sizeof name, "Backup/Settings.%03X", last - static_cast<int>(backups.size() - 1 - i));
        std::rename(backups[i].c_str(), name);
    }
}

void PrintTo(const KillCase& kill, std::ostream* out)
{
    *out << "stopped at " << kill.step << " #" << kill.occurrence << " after " << kill.savesBefore << " saves"
         << (kill.nearWrap ? " near the numbers' wrap" : "");
}

class SettingsCrashSafety : public testing::TestWithParam<KillCase> {
protected:
    TestEnvironment::FreshDirectory directory_;
};

}  // namespace

TEST_P(SettingsCrashSafety, AStoppedSaveLeavesOldOrNewSettingsWholeAndTheBackupsInOrder)
{
    const KillCase& kill = GetParam();
    {
        Hub hub;
        for (int generation = 0; generation < kill.savesBefore; ++generation) hub.Save(generation);
        if (kill.nearWrap) MoveBackupsNearTheWrap();
        int reached = 0;
        hub.host.SetSaveStepHook([&](const std::string& step) {
            if (step == kill.step && ++reached == kill.occurrence) throw Killed();
        });
        EXPECT_THROW(hub.Save(kill.savesBefore), Killed) << "the save never reached " << kill.step;
    }

    const int expected = kill.newKept ? kill.savesBefore : kill.savesBefore - 1;
    Hub restarted;
    EXPECT_EQ(restarted.Load(), expected);
    ExpectBackupsInOrder(expected);

    // The next save after the restart tidies up whatever the stopped one left.
    restarted.Save(100);
    Hub again;
    EXPECT_EQ(again.Load(), 100);
    ExpectBackupsInOrder(100);
    const std::vector<std::string> backups = BackupFiles().List("Settings.xml");
    ASSERT_FALSE(backups.empty());
    EXPECT_LE(backups.size(), static_cast<std::size_t>(BackupFiles::DefaultKeep));
    EXPECT_EQ(GenerationInFile(backups.back()), expected) << "the newest backup is not what was in place before";
}

// A full backup folder (DefaultKeep copies) takes DefaultKeep + 1 saves; the next
// one drops the oldest, and near the numbers' wrap renumbers the rest from 0.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, SettingsCrashSafety,
    testing::Values(KillCase{"link", 1, 3, false, false},       // the old file not yet kept as the newest backup
                    KillCase{"remove", 1, BackupFiles::DefaultKeep + 1, false, false},
                    KillCase{"written", 1, 3, false, false},    // new file synced beside the old one
                    KillCase{"renamed", 1, 3, true, false},     // new file in place, backups done
                    KillCase{"renamed", 1, BackupFiles::DefaultKeep + 1, true, false},
                    KillCase{"renumber", 1, BackupFiles::DefaultKeep + 1, false, true},
                    KillCase{"renumber", BackupFiles::DefaultKeep / 2, BackupFiles::DefaultKeep + 1, false, true},
                    KillCase{"renamed", 1, BackupFiles::DefaultKeep + 1, true, true}),
    [](const testing::TestParamInfo<KillCase>& info) {
        return std::string(info.param.step) + "_" + std::to_string(info.param.occurrence) + "_after_" +
               std::to_string(info.param.savesBefore) + (info.param.nearWrap ? "_near_wrap" : "");
    });
