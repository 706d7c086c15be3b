#pragma once
// What the messenger asks of the command processor before it treats bytes as
// unsolicited: replies to the commands in progress go to those commands.
#include "dwserver/modem/EchoStatus.h"
#include "dwserver/protocol/ByteArray.h"

namespace Zevra {

class IZevraCommandReplies {
public:
    virtual ~IZevraCommandReplies() = default;
    // The echo of an active command's message; command receives its token.
    virtual bool ProcessEcho(const ByteArray& buffer, int position, int& count, int& command) = 0;
    // May clear retry: the message must not be written again.
    virtual void SetEchoStatus(EchoStatus status, int command, bool& retry) = 0;
    // A device's acknowledgement or reply to an active command.
    virtual bool MatchTemplate(const ByteArray& buffer, int position, int& count) = 0;
};

}
