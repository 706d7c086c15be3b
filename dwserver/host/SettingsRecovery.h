#pragma once
// Opens the settings document; a file that does not parse gives way to the newest
// backup that does, and is kept aside for a look.
#include <string>

namespace Xml {
class XmlDocument;
}

class SettingsRecovery {
public:
    explicit SettingsRecovery(std::string path) : path_(std::move(path)) {}

    // Loads the settings file into document. When it does not parse: logs the file,
    // line and reason, renames it to "<path>.bad-<time>", puts the newest backup that
    // parses in its place and loads that, with a warning. XmlException naming the
    // file, line and reason when no backup parses either (the file is then left).
    void Load(Xml::XmlDocument& document) const;

private:
    bool LoadNewestBackup(Xml::XmlDocument& document) const;

    std::string path_;
};
