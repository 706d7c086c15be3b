/*
 * Lets a settings save skip the disk when nothing changed. It keeps the last text read or written
 * together with the file's device, inode, size and nanosecond modification time. Write compares
 * these with a fresh stat and with the new text; only on a difference does it back up the file,
 * replace it and remember the new state.
 */
#include "dwserver/host/SettingsFile.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "common/BackupFiles.h"
#include "common/ErrorText.h"
#include "common/Log.h"

namespace {
long long Nanoseconds(const struct stat& info)
{
    // For example, tv_sec 2 and tv_nsec 5 give 2000000005.
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}
}

void SettingsFile::Loaded(const std::string& path)
{
    // Cleared first, so a file that cannot be read leaves nothing known and the next Write always
    // writes.
    known_ = false;
    own_ = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    Remember(path, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

bool SettingsFile::Write(const std::string& path, const std::string& text, const std::string& temporary)
{
    const bool unchanged = Unchanged(path);
    if (unchanged && text == text_) return false;
    // True only when the file on disk is still the one this object last wrote.
    replacedOwn_ = unchanged && own_;
    BackupFiles backups;
    backups.SetStepHook(hook_);
    try {
        // The file is replaced by a rename below, so it can be its own backup.
        backups.AddBeforeReplace(path);
    } catch (...) {
        // The backup's own steps reach the hook too; nothing swallows what it throws.
        if (hook_) throw;
        // Without a hook, a failed backup is only logged and the replacement still goes ahead.
        Log::Write(Log::Error, "ERROR: No backup of '" + path + "' was made: " + CurrentErrorText());
    }
    // Cleared before the replacement, so if Replace throws, the old kept copy is never trusted
    // again.
    known_ = false;
    BackupFiles::Replace(path, text, temporary, [this] {
        if (hook_) hook_("written");
    });
    if (hook_) hook_("renamed");
    Remember(path, text);
    own_ = true;
    return true;
}

bool SettingsFile::Unchanged(const std::string& path) const
{
    struct stat info;
    if (!known_ || path != path_ || ::stat(path.c_str(), &info) != 0) return false;
    return info.st_dev == device_ && info.st_ino == inode_ && info.st_size == size_ && Nanoseconds(info) == modified_;
}

void SettingsFile::Remember(const std::string& path, std::string text)
{
    struct stat info;
    // If stat fails, nothing is kept and the next Write cannot skip.
    known_ = ::stat(path.c_str(), &info) == 0;
    if (!known_) return;
    path_ = path;
    text_ = std::move(text);
    device_ = info.st_dev;
    inode_ = info.st_ino;
    size_ = info.st_size;
    modified_ = Nanoseconds(info);
}
