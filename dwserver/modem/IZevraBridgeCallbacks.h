#pragma once
// What the bridge asks of the messenger about the bytes it receives. In all three,
// position is the index of the byte after a start byte and count a length from there.
#include "dwserver/modem/EchoStatus.h"
#include "dwserver/protocol/ByteArray.h"

namespace Zevra {

class IZevraBridgeCallbacks {
public:
    virtual ~IZevraBridgeCallbacks() = default;
    // Whether the echo of what was just sent starts at position; command names the
    // command that sent it (0 for none).
    virtual bool OnEcho(const ByteArray& buffer, int position, int& count, int& command) = 0;
    // retry enters true; clearing it tells the bridge not to write the message again.
    virtual void OnEchoStatus(EchoStatus status, int command, bool& retry) = 0;
    // Whether a complete message starts at position; it has been dispatched when true.
    virtual bool OnMessage(const ByteArray& buffer, int position, int& count) = 0;
    // Whether messages with this id exist at all: the rest of such a frame is worth
    // waiting for longer than for bytes that start nothing known.
    virtual bool IsKnownMessageId(int messageId) const = 0;
};

}
