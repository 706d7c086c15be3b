#include "dwserver/modem/TestDriver.h"

#include "common/Exception.h"

namespace Zevra {

void TestDriver::Open(const std::string& port)
{
    PlaybackFile file;
    file.Load(port);
    records_ = file.Records();
    responses_ = file.NamedResponses();
    cursor_ = 0;
    current_ = CONSTANT_NoRecord;
    selectedResponse_ = nullptr;
    lastCommand_ = 0;
}

void TestDriver::Close()
{
    records_.clear();
    responses_.clear();
    cursor_ = 0;
    current_ = CONSTANT_NoRecord;
    selectedResponse_ = nullptr;
    lastCommand_ = 0;
}

void TestDriver::Write(const ByteArray& bytes)
{
    current_ = FindRecord(bytes);
    lastCommand_ = bytes.Length() > 1 ? bytes[1] : 0;
}

int TestDriver::FindRecord(const ByteArray& bytes) const
{
    const int count = static_cast<int>(records_.size());
    const int from = cursor_ < count ? cursor_ : count - 1;
    for (int i = from; i >= 0; --i)
        if (records_[i].transmit == bytes) return i;
    for (int i = cursor_ + 1; i < count; ++i)
        if (records_[i].transmit == bytes) return i;
    return CONSTANT_NoRecord;
}

void TestDriver::ReadAll(ByteArray& out)
{
    out.Clear();
    if (selectedResponse_) {
        out.Append(*selectedResponse_);
        selectedResponse_ = nullptr;
    }
    if (current_ != CONSTANT_NoRecord) {
        out.Append(records_[current_].answer);
        if (current_ == cursor_) ++cursor_;
        current_ = CONSTANT_NoRecord;
    } else if (lastCommand_ != 0) {
        out.Add(0x02);
        out.Add(lastCommand_);
        out.Add(0x15);
    }
    lastCommand_ = 0;
}

void TestDriver::Reset() { lastCommand_ = 0; }

void TestDriver::SetTestResponse(const std::string& name)
{
    auto it = responses_.find(name);
    if (it == responses_.end()) throw KeyNotFoundException(name);
    selectedResponse_ = &it->second;
}

}
