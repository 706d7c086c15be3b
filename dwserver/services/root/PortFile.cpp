/*
 * Reads and rewrites one "port=" line of a text settings file and keeps every other line. Get
 * parses and range-checks the value. Set edits the lines in memory, writes them to a temporary
 * file and renames it over the original.
 */
#include "dwserver/services/root/PortFile.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "common/Exception.h"
#include "common/Utilities.h"

namespace {
const std::string Key = "port=";

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // A trailing carriage return is dropped so files with CRLF line ends parse the same; Set
        // writes lines back with '\n' only.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
}

int PortFile::Get() const
{
    if (!Utilities::FileExists(path_)) return 0;
    // Only the first line containing "port=" anywhere counts. The value runs to the next space or
    // the line end, so "port=8443 # tls" gives "8443".
    for (const std::string& line : ReadLines(path_)) {
        const size_t at = line.find(Key);
        if (at == std::string::npos) continue;
        const size_t start = at + Key.size();
        const std::string value = line.substr(start, line.find(' ', start) - start);
        long port = -1;
        // Digits only and at most five characters, so stol can neither throw nor overflow. "99999"
        // gets through this test but fails the range check below, while "", "-1" or "80a" leave
        // port at -1 and throw.
        if (!value.empty() && value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos)
            port = std::stol(value);
        if (port < 0 || port > 65535)
            throw Exception("The port in '" + path_ + "' is not a whole number from 0 to 65535: '" + Key +
                            value.substr(0, 40) + "'");
        return static_cast<int>(port);
    }
    return 0;
}

void PortFile::Set(int port) const
{
    const std::string entry = Key + std::to_string(port);
    std::vector<std::string> lines = Utilities::FileExists(path_) ? ReadLines(path_) : std::vector<std::string>();
    bool replaced = false;
    for (std::string& line : lines) {
        if (line.find(Key) == std::string::npos) continue;
        // The whole line is replaced, so any other text on it is dropped; later "port=" lines are
        // left as they are.
        line = entry;
        replaced = true;
        break;
    }
    if (!replaced) lines.push_back(entry);

    const std::string temporary = path_ + ".tmp";
    {
        // The stream lives in its own block so the file is closed before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) out << line << '\n';
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            throw Exception("Cannot write '" + temporary + "'");
        }
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw Exception("Cannot replace '" + path_ + "'");
    }
}
