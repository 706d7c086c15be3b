#pragma once
// Cuts what the hub writes into commands. There is no length byte: the message id
// fixes the layout, and for 62 the ExtendedFlag bit of the flags byte.
#include <cstdint>

#include "sim/Bytes.h"
#include "sim/LineMessage.h"

namespace trxsim {

class FrameDecoder {
public:
    enum class Progress { NeedMore, Complete, UnknownId };

    // A start byte has arrived: the next byte is a message id.
    void Begin() { frame_.clear(); }
    Progress Feed(std::uint8_t byte);
    // The command without its start byte, message id first.
    const Bytes& Frame() const { return frame_; }

    // Length of the command (id included) that starts with prefix: 0 while the
    // prefix cannot tell yet, -1 for an id the modem does not know.
    static int CommandLength(const Bytes& prefix);

    // The device message carried by a complete 62 command; the modem is its sender.
    static LineMessage DeviceMessage(const Bytes& frame, DeviceAddress modem);

private:
    Bytes frame_;
};

}  // namespace trxsim
