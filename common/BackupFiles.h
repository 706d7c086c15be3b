#pragma once
// The numbered copies of a file in a backup folder: Backup/Settings.000, .001, ...
// (".%03X" after the file's stem). The highest number is always the newest copy.
// Numbers grow with every copy and start again from 0 only after .FFF.
#include <functional>
#include <string>
#include <vector>

class BackupFiles {
public:
    static constexpr int DefaultKeep = 32;

    explicit BackupFiles(std::string folder = "Backup", int keep = DefaultKeep);

    // Copies the file in as the newest backup (mode 0600), then drops the oldest
    // beyond `keep`; after .FFF the rest are numbered from 0 again. A missing file
    // adds nothing.
    // A kill at any point leaves only complete copies, numbered in the order they
    // were made. Filesystem errors are thrown.
    void Add(const std::string& path) const;
    // The same for a file that is about to be replaced by renaming a new one over it
    // (Replace): the file itself becomes the newest copy through a hard link, so
    // nothing is read, written or synced again, and the replacement leaves the old
    // content to the copy alone. Where the file system has no hard links it is copied.
    void AddBeforeReplace(const std::string& path) const;

    // The backups of a file of that name, oldest first.
    std::vector<std::string> List(const std::string& path) const;

    // Replaces a file by a private (0600) one holding text, so that a kill leaves
    // either the old or the new content. The text goes first to `temporary`
    // (path + ".partial" when empty), which is gone afterwards.
    // beforeRename runs once the temporary is complete and synced (a test seam).
    static void Replace(const std::string& path, const std::string& text, const std::string& temporary = std::string(),
                        const std::function<void()>& beforeRename = nullptr);

    // Test seam: called before each step that changes the folder ("link", "copying",
    // "rename", "remove", "renumber"); an exception thrown from it ends the backup
    // there, as a kill would.
    void SetStepHook(std::function<void(const std::string& step)> hook) { hook_ = std::move(hook); }

private:
    struct Numbered {
        int number;
        std::string path;
    };
    void Keep(const std::string& path, bool link) const;
    std::vector<Numbered> Numbers(const std::string& stem) const;
    std::string NameOf(const std::string& stem, int number) const;
    void Step(const std::string& name) const;

    std::string folder_;
    int keep_;
    std::function<void(const std::string&)> hook_;
};
