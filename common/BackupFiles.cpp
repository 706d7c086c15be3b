#include "common/BackupFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <boost/filesystem.hpp>
#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Utilities.h"

namespace fs = boost::filesystem;

namespace {
const int CONSTANT_LastNumber = 0xFFF;  // the highest with three digits

// Writes the text to a new private file in two pieces, so that a hook between them
// can leave the truncated file a kill during the copy would.
void WritePrivate(const std::string& path, const std::string& text, const std::function<void()>& between)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw Exception("Cannot create '" + path + "': " + std::strerror(errno));
    ::fchmod(fd, 0600);  // an older file of that name may have had another mode
    auto write = [&](const char* data, size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd, data, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                const std::string reason = std::strerror(errno);
                ::close(fd);
                throw Exception("Cannot write '" + path + "': " + reason);
            }
            data += written;
            size -= static_cast<size_t>(written);
        }
    };
    const size_t half = text.size() / 2;
    write(text.data(), half);
    try {
        if (between) between();
    } catch (...) {
        ::close(fd);
        throw;
    }
    write(text.data() + half, text.size() - half);
    // Renamed into place only once it is on disk.
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) throw Exception("Cannot write '" + path + "': " + std::strerror(errno));
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileNotFoundException(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}

BackupFiles::BackupFiles(std::string folder, int keep) : folder_(std::move(folder)), keep_(keep < 1 ? 1 : keep) {}

std::string BackupFiles::NameOf(const std::string& stem, int number) const
{
    return (fs::path(folder_) / (stem + (boost::format(".%03X") % number).str())).string();
}

void BackupFiles::Step(const std::string& name) const
{
    if (hook_) hook_(name);
}

std::vector<BackupFiles::Numbered> BackupFiles::Numbers(const std::string& stem) const
{
    std::vector<Numbered> found;
    boost::system::error_code ec;
    if (!fs::is_directory(folder_, ec)) return found;
    const std::string prefix = stem + ".";
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < prefix.size() + 3 || name.compare(0, prefix.size(), prefix) != 0) continue;
        int number = 0;
        if (!Utilities::TryParseHex(name.substr(prefix.size()), number) || number < 0) continue;
        found.push_back({number, it->path().string()});
    }
    std::sort(found.begin(), found.end(), [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    return found;
}

std::vector<std::string> BackupFiles::List(const std::string& path) const
{
    std::vector<std::string> paths;
    for (const auto& backup : Numbers(fs::path(path).stem().string())) paths.push_back(backup.path);
    return paths;
}

void BackupFiles::Add(const std::string& path) const { Keep(path, false); }

void BackupFiles::AddBeforeReplace(const std::string& path) const { Keep(path, true); }

void BackupFiles::Keep(const std::string& path, bool link) const
{
    if (!Utilities::FileExists(path)) return;
    fs::create_directories(folder_);
    const std::string stem = fs::path(path).stem().string();
    std::vector<Numbered> backups = Numbers(stem);

    // The next number after the highest: a gap left by an interrupted backup can
    // never put the newest copy below an older one.
    const int next = backups.empty() ? 0 : backups.back().number + 1;
    const std::string numbered = NameOf(stem, next);
    bool linked = false;
    if (link) {
        Step("link");
        linked = ::link(path.c_str(), numbered.c_str()) == 0;
    }
    if (!linked) {
        const std::string temporary = (fs::path(folder_) / (stem + ".partial")).string();
        WritePrivate(temporary, ReadBytes(path), [this] { Step("copying"); });
        Step("rename");
        fs::rename(temporary, numbered);
    }
    backups.push_back({next, numbered});

    size_t first = 0;
    while (backups.size() - first > static_cast<size_t>(keep_)) {
        Step("remove");
        fs::remove(backups[first++].path);
    }
    for (size_t i = first; i < backups.size(); ++i) {
        // Copies made before backups were private; most already are, and a chmod
        // that changes nothing still costs an inode write.
        struct stat info;
        if (::stat(backups[i].path.c_str(), &info) == 0 && (info.st_mode & 0777) != 0600)
            ::chmod(backups[i].path.c_str(), 0600);
    }
    // Numbers only grow, so a save costs one copy and one removal. Only when three
    // digits run out are the copies numbered from 0 again, in ascending order: each
    // moves into a free lower number, so the order stays right after every rename.
    if (next < CONSTANT_LastNumber) return;
    for (size_t i = first; i < backups.size(); ++i) {
        const int number = static_cast<int>(i - first);
        if (backups[i].number == number) continue;
        Step("renumber");
        fs::rename(backups[i].path, NameOf(stem, number));
    }
}

void BackupFiles::Replace(const std::string& path, const std::string& text, const std::string& temporaryPath,
                          const std::function<void()>& beforeRename)
{
    const std::string temporary = temporaryPath.empty() ? path + ".partial" : temporaryPath;
    try {
        WritePrivate(temporary, text, nullptr);
        if (beforeRename) beforeRename();
        fs::rename(temporary, path);
    } catch (...) {
        boost::system::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}
