#pragma once
// The playback driver: stands in for the modem by answering each write from a script
// (PlaybackFile). Used from the thread that drives the bridge only; it never notifies.
#include <string>
#include <vector>

#include "dwserver/modem/ISerialPort.h"
#include "dwserver/modem/PlaybackFile.h"

namespace Zevra {

class TestDriver : public ISerialPort {
public:
    void Close() override;
    // Loads the playback file at port.
    void Open(const std::string& port) override;
    // The named response asked for, then the answer of the record the last Write chose;
    // without a record, the modem's refusal 02 <id> 15 of the written message.
    void ReadAll(ByteArray& out) override;
    void Reset() override;
    void SetNotify(ISerialPortNotify*) override {}
    void Wait(int) override {}
    void Write(const ByteArray& bytes) override;

    // KeyNotFoundException for a name the script does not define.
    void SetTestResponse(const std::string& name);

private:
    static constexpr int CONSTANT_NoRecord = -1;

    // The record at or before the cursor nearest to it, else the first after it.
    int FindRecord(const ByteArray& bytes) const;

    std::vector<PlaybackRecord> records_;
    PlaybackFile::Responses responses_;
    int cursor_ = 0;                // may be records_.size(): past the last record
    int current_ = CONSTANT_NoRecord;
    const ByteArray* selectedResponse_ = nullptr;  // points into responses_
    int lastCommand_ = 0;           // message id of the last write, 0 for none
};

}
