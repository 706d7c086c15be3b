#pragma once
// The settings file as the hub last read or wrote it. Every successful POST asks
// for a save; most change nothing, so the new text is compared with the copy kept
// in memory and the disk is touched only when they differ.
#include <functional>
#include <string>

#include <sys/types.h>

class SettingsFile {
public:
    // What is on disk at path now (after a load, which may have restored a backup).
    void Loaded(const std::string& path);
    // Backs up the old file and replaces it by text (synced, private, via temporary),
    // unless it already holds exactly that text. False when nothing was written.
    bool Write(const std::string& path, const std::string& text, const std::string& temporary);
    // The file the last write replaced was the hub's own previous write, untouched since:
    // its backup holds nothing a save would not have written (no clear-text secret).
    bool ReplacedOwnWrite() const { return replacedOwn_; }

    // Test seam: called after each step of a write (see ServiceHost::SetSaveStepHook).
    void SetStepHook(std::function<void(const std::string& step)> hook) { hook_ = std::move(hook); }

private:
    // The kept copy stands for the file only while nobody else replaced or edited it.
    bool Unchanged(const std::string& path) const;
    void Remember(const std::string& path, std::string text);

    bool known_ = false;
    bool own_ = false;          // the kept text is one this object wrote, not one read
    bool replacedOwn_ = false;
    std::string path_;
    std::string text_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;
    long long modified_ = 0;  // nanoseconds
    std::function<void(const std::string&)> hook_;
};
