/*
 * Reads a playback script line by line into TX/RX record pairs and named ID responses. An
 * unreadable file, a TX or ID line not followed at once by an RX line, byte text that does not
 * parse, or a file without any TX entry throws.
 */
#include "dwserver/modem/PlaybackFile.h"

#include <fstream>

#include "common/Exception.h"

namespace Zevra {

namespace {
// Compares only the first three characters, enough for the three-character prefixes used here; a
// shorter line never matches.
bool StartsWith(const std::string& line, const char* prefix) { return line.compare(0, 3, prefix) == 0; }

// Line by line, counting from 1; a trailing carriage return is not part of the line.
class LineReader {
public:
    explicit LineReader(std::istream& in) : in_(in) {}
    bool Next(std::string& line)
    {
        if (!std::getline(in_, line)) return false;
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    int Number() const { return number_; }

private:
    std::istream& in_;
    int number_ = 0;
};

ByteArray ParseBytes(const std::string& path, int line, const std::string& text)
{
    try {
        return ByteArray(text);
    } catch (const Exception& e) {
        throw InvalidDataException(path, line, e.Message());
    }
}
}

void PlaybackFile::Load(const std::string& path)
{
    records_.clear();
    responses_.clear();
    // Binary mode; LineReader strips the carriage return of CRLF lines itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileNotFoundException(path);

    LineReader reader(in);
    std::string line;
    // Lines matching neither branch, a lone RX line included, are skipped as comments.
    while (reader.Next(line)) {
        if (StartsWith(line, "TX:")) {
            PlaybackRecord record;
            record.transmit = ParseBytes(path, reader.Number(), line.substr(3));
            // reader.Number() now names the line just read, so errors point at the RX line or at
            // the end of the file.
            if (!reader.Next(line)) throw InvalidDataException(path, reader.Number(), "Unexpected end of file.");
            if (!StartsWith(line, "RX:"))
                throw InvalidDataException(path, reader.Number(), "Exptected an RX item immediately following a TX item.");
            try {
                record.answer = ByteArray(line.substr(3));
            } catch (const Exception&) {
                throw InvalidDataException(path, reader.Number());
            }
            records_.push_back(record);
        } else if (StartsWith(line, "ID:")) {
            // Spaces after "ID:" are skipped; a line of only "ID:" and spaces gives the empty
            // name.
            const size_t nameStart = line.find_first_not_of(' ', 3);
            const std::string name = nameStart == std::string::npos ? std::string() : line.substr(nameStart);
            if (!reader.Next(line)) throw InvalidDataException(path, reader.Number(), "Unexpected end of file.");
            if (!StartsWith(line, "RX:"))
                throw InvalidDataException(path, reader.Number(), "Exptected an RX item immediately following an ID item.");
            responses_[name] = ParseBytes(path, reader.Number(), line.substr(3));
        }
    }
    if (records_.empty()) throw InvalidDataException(path, 0, "No TX/RX data found in file.");
}

}
