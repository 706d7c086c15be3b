/*
 * Loads the settings document from path_ and, when that file does not parse, logs the file with
 * its error line and reason and tries the backups that BackupFiles lists, walking from the last
 * entry back to the first. The first backup that parses stays loaded in the caller's document. The
 * bad file is renamed aside with a time suffix and owner-only permissions, and the backup's bytes
 * are written to path_. If no backup parses, Load throws an XmlException and path_ is left as it
 * was.
 */
#include "dwserver/host/SettingsRecovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <boost/filesystem.hpp>
#include <boost/format.hpp>

#include "common/BackupFiles.h"
#include "common/Clock.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/xml/Xml.h"

namespace fs = boost::filesystem;

namespace {
std::string Shown(std::string path)
{
    // Backslashes become forward slashes in logged paths, so "a\b" shows as "a/b".
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string Place(const Xml::XmlDocument& document)
{
    // Reads the document's last error, so it must run right after the failed Load and before
    // anything else loads into the same document.
    return (boost::format("line %d: %s") % document.ErrorLine() % document.ErrorReason()).str();
}

std::string TimeStamp()
{
    const boost::posix_time::ptime now = Clock::Now();
    const auto date = now.date();
    const auto time = now.time_of_day();
    // The suffix is the year in four digits, then month, day, a hyphen, and hour, minute and
    // second in two digits each, so the suffix sorts in time order.
    return (boost::format("%04d%02d%02d-%02d%02d%02d") % static_cast<int>(date.year()) %
            static_cast<int>(date.month()) % static_cast<int>(date.day()) % time.hours() % time.minutes() %
            time.seconds()).str();
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}

void SettingsRecovery::Load(Xml::XmlDocument& document) const
{
    try {
        document.Load(path_);
        return;
    } catch (const XmlException&) {
    }
    // Taken now, because loading a backup into the same document replaces its error state.
    const std::string place = Place(document);
    Log::Write(Log::Error, "ERROR: Settings file '" + Shown(path_) + "' does not load, " + place);
    if (!LoadNewestBackup(document)) {
        std::string reason = place;
        // Place always begins with "line", so index 0 exists; the exception text then begins "Line
        // ...".
        reason[0] = 'L';
        throw XmlException(Shown(path_), reason + ".");
    }
}

bool SettingsRecovery::LoadNewestBackup(Xml::XmlDocument& document) const
{
    const std::vector<std::string> backups = BackupFiles().List(path_);
    for (auto backup = backups.rbegin(); backup != backups.rend(); ++backup) {
        try {
            // A backup that parses stays in document, so the caller needs no second load.
            document.Load(*backup);
        } catch (const XmlException&) {
            Log::Write(Log::Warning, "WARNING: Backup '" + Shown(*backup) + "' does not load either, " + Place(document));
            continue;
        }
        // Kept for a look: it may hold the last changes. It may hold secrets too.
        const std::string aside = path_ + ".bad-" + TimeStamp();
        // The bad file is moved before Replace writes path_, so the replacement does not overwrite
        // it.
        fs::rename(path_, aside);
        ::chmod(aside.c_str(), 0600);
        BackupFiles::Replace(path_, ReadBytes(*backup));
        Log::Write(Log::Warning, "WARNING: Settings file '" + Shown(path_) + "' kept as '" + Shown(aside) +
                                     "'; starting from backup '" + Shown(*backup) + "'");
        return true;
    }
    // Reached when the list is empty or no backup parses; path_ is not touched.
    return false;
}
