#pragma once
// The script of the playback driver: "TX:" lines with the bytes the hub is expected to
// write, each followed by an "RX:" line with the modem's answer, and "ID:" lines that
// name an answer the hub can ask for. Every other line is a comment.
#include <map>
#include <string>
#include <vector>

#include "common/iless.h"
#include "dwserver/protocol/ByteArray.h"

namespace Zevra {

struct PlaybackRecord {
    ByteArray transmit;  // a whole message, start byte included
    ByteArray answer;
};

class PlaybackFile {
public:
    using Responses = std::map<std::string, ByteArray, iless>;

    // FileNotFoundException when the file cannot be read; InvalidDataException naming
    // the line for a malformed entry, and line 0 when there is no "TX:" entry at all.
    void Load(const std::string& path);

    const std::vector<PlaybackRecord>& Records() const { return records_; }
    const Responses& NamedResponses() const { return responses_; }

private:
    std::vector<PlaybackRecord> records_;
    Responses responses_;  // a later entry of the same name replaces the earlier one
};

}
