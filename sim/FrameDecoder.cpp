/*
 * Decides, byte by byte, when a command written by the hub is complete. After Begin, Feed appends
 * each byte and asks CommandLength how long the command that starts with that message id must be.
 * Most ids fix the length outright, but a device message needs its flags byte before its 7- or
 * 21-byte length is known. DeviceMessage then unpacks a complete device-message frame into a
 * LineMessage whose sender is the modem.
 */
#include "sim/FrameDecoder.h"

#include "sim/WireFormat.h"

namespace trxsim {

namespace {
constexpr int StandardDeviceMessageLength = 7;  // 62 ToAddress(3) Flags Cmd1 Cmd2
constexpr int ExtendedDeviceMessageLength = 21;  // and Data1..Data14
constexpr int DeviceMessageFlagsIndex = 4;
}

int FrameDecoder::CommandLength(const Bytes& prefix)
{
    // An empty prefix has no id yet, so the length is still open (0) rather than an unknown id
    // (-1).
    if (prefix.empty()) return 0;
    switch (prefix[0]) {
    case wire::GetModemInfo:
    case wire::CancelLinking:
    case wire::GetConfiguration:
    case wire::Beep:
        return 1;
    case wire::SetConfiguration:
        return 2;
    case wire::StartLinking:
    case wire::ReadLinkMemory:
        return 3;
    case wire::SendGroupCommand:
        return 4;
    case wire::WriteLinkMemory:
        return 11;
    case wire::SendDeviceMessage:
        // The flags byte sits at index 4, after the id and three address bytes. Until that byte
        // has arrived the length cannot be told, so 0 asks for more bytes.
        if (prefix.size() <= DeviceMessageFlagsIndex) return 0;
        return (prefix[DeviceMessageFlagsIndex] & wire::FlagExtended) ? ExtendedDeviceMessageLength
                                                                      : StandardDeviceMessageLength;
    default:
        return -1;
    }
}

FrameDecoder::Progress FrameDecoder::Feed(std::uint8_t byte)
{
    frame_.push_back(byte);
    const int length = CommandLength(frame_);
    if (length < 0) return Progress::UnknownId;
    // The frame is reported complete once the buffered bytes reach the length fixed by the id and
    // flags.
    if (length > 0 && static_cast<int>(frame_.size()) >= length) return Progress::Complete;
    return Progress::NeedMore;
}

LineMessage FrameDecoder::DeviceMessage(const Bytes& frame, DeviceAddress modem)
{
    LineMessage message;
    message.from = modem;
    // frame[0] is the id, bytes 1..3 are the destination address, and flags, cmd1 and cmd2 follow.
    message.to = DeviceAddress::FromBytes(&frame[1]);
    message.flags = frame[4];
    message.cmd1 = frame[5];
    message.cmd2 = frame[6];
    // Data bytes are copied only when the flags say extended and the frame is long enough;
    // otherwise data is left as constructed.
    if (message.Extended() && frame.size() >= static_cast<std::size_t>(ExtendedDeviceMessageLength))
        for (int i = 0; i < 14; ++i) message.data[i] = frame[7 + i];
    return message;
}

}  // namespace trxsim
