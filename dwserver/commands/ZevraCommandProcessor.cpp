#include "dwserver/commands/ZevraCommandProcessor.h"

#include <algorithm>
#include <vector>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/commands/IZevraCommandNetwork.h"
#include "dwserver/commands/ZevraCommand.h"
#include "dwserver/commands/ZevraCommandQueue.h"
#include "dwserver/commands/ZevraCommandResult.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/modem/ZevraMessenger.h"
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"
#include "dwserver/protocol/ZevraUtilities.h"

namespace Zevra {

namespace {
const char* const SendingFormat = "COMMAND '%s' sending message %d of %d (%s) to device %s";
const char* const ResendingFormat = "COMMAND '%s' resending message %d of %d (%s) to device %s";
const char* const ResendingUntilNakFormat = "COMMAND '%s' resending message %d of %d (%s) until NAK to device %s";

// The five values every step line names: command, message number, message count,
// message template and device.
boost::format Step(const char* text, const ZevraCommand& command)
{
    boost::format format(text);
    format % command.Name() % (command.MessageIndex() + 1) % command.MessageCount() % command.ActiveMessage().Name() %
        ZevraUtilities::FormatAddress(command.Device().Address());
    return format;
}}

ZevraCommandProcessor::ZevraCommandProcessor(IZevraCommandNetwork& network, const LinkTimings& timings)
    : network_(network), timings_(timings)
{
}

void ZevraCommandProcessor::BeginCommand(int instance, IZevraNetworkDevice& device, const ZevraDeviceCommandTemplate& command,
                                         const ZevraPropertyList& input)
{
    if (echoTemplate_ || echoCommand_)
        throw InvalidOperationException("Cannot begin a new command until the echo for the previous command has been processed.");
    auto started = std::make_shared<ZevraCommand>(network_, instance, command, device, input);
    commands_.push_front(started);
    try {
        SendMessage(started, SendingFormat);
    } catch (...) {
        // The queue fails it; nothing here may still wait for it.
        Forget(started);
        throw;
    }
}

void ZevraCommandProcessor::SendMessage(const CommandPtr& command, const char* format)
{
    const ZevraReceiveTemplate* echo = nullptr;
    command->CreateMessage(message_, echo);
    echoTemplate_ = echo;
    echoCommand_ = echo ? command : nullptr;
    Log::Write(Step(format, *command).str());
    network_.Messenger().Send(message_);
}

bool ZevraCommandProcessor::ProcessEcho(const ByteArray& buffer, int position, int& count, int& command)
{
    if (echoTemplate_) {
        ZevraPropertyList properties;
        int length = 0;
        if (echoTemplate_->MatchTemplate(buffer, position, length, properties)) {
            const CommandPtr owner = echoCommand_;
            const ZevraReceiveTemplate& matchedTemplate = *echoTemplate_;
            ClearEcho();
            ZevraPropertyList& entry = owner->NextPropertyList();
            entry.CopyFrom(properties, true, std::string());
            const ByteArray matched(buffer, position, length);
            Log::Write((boost::format("ECHO TEMPLATE '%s' MATCHED: %s (Command='%s')\n%s") % matchedTemplate.Name() % matched.ToString() %
                        owner->Name() % entry.ToString(1))
                           .str());
            owner->OnUpdateOutput(entry);
            ZevraMessageResult result(owner->Name(), owner->CommandInstance(), owner->Device(), matchedTemplate.Name(), entry);
            owner->Device().OnMessage(result, matched.ToString(1));
            count = length;
            command = owner->CommandInstance();
            return true;
        }
    } else {
        for (const CommandPtr& active : commands_) {
            const ByteArray& sent = active->LastSentMessage();
            if (sent.Empty() || !sent.Match(buffer, position)) continue;
            Log::Write((boost::format("ECHO MATCHED: %s (Command='%s')") % sent.ToString() % active->Name()).str());
            count = sent.Length();
            command = active->CommandInstance();
            return true;
        }
    }
    count = 0;
    command = 0;
    return false;
}

void ZevraCommandProcessor::SetEchoStatus(EchoStatus status, int token, bool& retry)
{
    const CommandPtr command = Find(token);
    if (!command) return;
    const ZevraMessageTemplate& message = command->ActiveMessage();
    switch (status) {
    case EchoStatus::Ack:
        if (message.ReceiveUntilTrxNak()) {
            SendMessage(command, ResendingUntilNakFormat);
        } else {
            command->OnTrxAck();
            ActOnFlags(command, false);
        }
        break;
    case EchoStatus::Nak:
        retry = message.RetryOnTrxNak();
        if (message.ReceiveUntilTrxNak()) {
            retry = false;
            Log::Write(Step("COMMAND '%s' done resending message %d of %d (%s) until NAK for device %s", *command).str());
            command->OnTrxNak();
            ActOnFlags(command, false);
        } else if (retry) {
            // The bridge writes it again; failing it now would report a failure and then repeat it.
            Log::Write(Log::Warning,
                       Step("WARNING: COMMAND '%s' message %d of %d (%s) refused by the TRX for device %s, writing it again",
                            *command)
                           .str());
        } else {
            Fail(command);
        }
        break;
    case EchoStatus::Invalid:
        // A failed command must not be written again.
        retry = false;
        Fail(command);
        break;
    }
}

bool ZevraCommandProcessor::MatchTemplate(const ByteArray& buffer, int position, int& count)
{
    count = 0;
    if (position < 0 || position >= buffer.Length()) return false;
    // A copy: acting on a command changes the list.
    const std::vector<CommandPtr> active(commands_.begin(), commands_.end());
    for (const CommandPtr& command : active) {
        int length = 0;
        if (!command->MatchTemplate(buffer, position, length)) continue;
        count = length;
        ActOnFlags(command, true);
        return true;
    }
    return false;
}

void ZevraCommandProcessor::ActOnFlags(const CommandPtr& command, bool afterDeviceMessage)
{
    if (command->CommandFailed()) {
        Fail(command);
    } else if (command->CommandComplete()) {
        Complete(command);
    } else if (command->MessageComplete()) {
        command->NextMessage();
        SendMessage(command, SendingFormat);
    } else if (afterDeviceMessage) {
        if (command->ActiveMessage().Resend()) SendMessage(command, ResendingFormat);
    }
}

void ZevraCommandProcessor::Complete(const CommandPtr& command)
{
    const CommandPtr finished = command;
    Forget(finished);
    ZevraCommandResult result(finished->Name(), finished->CommandInstance(), finished->Device(), finished->MessageOutput(),
                              finished->Output());
    network_.CommandQueue().OnCommandComplete(result);
}

void ZevraCommandProcessor::Fail(const CommandPtr& command)
{
    const CommandPtr failed = command;
    Forget(failed);
    ZevraCommandResult result(failed->Name(), failed->CommandInstance(), failed->Device(), ZevraPropertyListArray::Null(),
                              ZevraPropertyList::Null());
    network_.CommandQueue().OnCommandFailed(result);
}

void ZevraCommandProcessor::Update()
{
    CommandPtr timedOut;
    for (const CommandPtr& command : commands_) {
        if (command->MessageElapsedTime() > timings_.messageTimeout) {
            timedOut = command;
            break;
        }
    }
    if (!timedOut) return;

    const int retry = timedOut->RetryCount() + 1;
    timedOut->RetryCount(retry);
    if (retry > timings_.commandRetryCount) {
        Log::Write(Log::Error, Step("ERROR: COMMAND '%s' message %d of %d (%s) timed out for device %s", *timedOut).str());
        Fail(timedOut);
        ClearEcho();
        return;
    }
    Log::Write(Log::Warning,
               (Step("WARNING: COMMAND '%s' message %d of %d (%s) timed out for device %s, RETRY %d of %d", *timedOut) %
                retry % timings_.commandRetryCount)
                   .str());
    timedOut->Reset();
    SendMessage(timedOut, SendingFormat);
}

std::chrono::steady_clock::time_point ZevraCommandProcessor::NextTimeout() const
{
    auto next = std::chrono::steady_clock::time_point::max();
    // Just past the limit: Update acts on a message older than the time-out.
    for (const CommandPtr& command : commands_)
        next = std::min(next, command->MessageStart() + std::chrono::milliseconds(timings_.messageTimeout + 1));
    return next;
}

void ZevraCommandProcessor::OnRemove(IZevraNetworkDevice& device)
{
    for (const CommandPtr& command : commands_) {
        if (command->Device().Address() != device.Address()) continue;
        Forget(CommandPtr(command));
        return;
    }
}

void ZevraCommandProcessor::ForgetAll()
{
    commands_.clear();
    ClearEcho();
}

ZevraCommandProcessor::CommandPtr ZevraCommandProcessor::Find(int token) const
{
    if (token == 0) return nullptr;
    for (const CommandPtr& command : commands_)
        if (command->CommandInstance() == token) return command;
    return nullptr;
}

void ZevraCommandProcessor::Forget(const CommandPtr& command)
{
    const CommandPtr keep = command;
    commands_.remove(keep);
    // Its message may still wait in the bridge to be written again after a busy modem.
    network_.Messenger().Withdraw(keep->LastSentMessage());
    // An echo it was waiting for would otherwise block every later command.
    if (echoCommand_ == keep) ClearEcho();
}

void ZevraCommandProcessor::ClearEcho()
{
    echoTemplate_ = nullptr;
    echoCommand_.reset();
}

}
