/*
 * Runs the modem's serial receive side as a three-state machine fed one byte at a time, together
 * with its arrival time. Idle waits for a start byte; InFrame echoes bytes while FrameDecoder
 * collects them; Discarding swallows the rest of a refused command. Settle runs before every byte
 * and from Quiet: it gives up a stalled frame after FrameGap and leaves Discarding after
 * DiscardGap of silence. On completion the handler carries out the frame, and the echo, echo data
 * and status byte go out through the Outbox, where FaultPlan may refuse the command or drop parts
 * of the reply.
 */
#include "sim/HostLink.h"

#include "common/Log.h"
#include "sim/HexText.h"
#include "sim/WireFormat.h"

namespace trxsim {

HostLink::HostLink(IFrameHandler& handler, FaultPlan& faults, Outbox& outbox)
    : handler_(handler), faults_(faults), outbox_(outbox)
{
}

void HostLink::Settle(TimePoint now)
{
    // A frame is dropped only when the gap is strictly longer than FrameGap, while Discarding
    // already ends at exactly DiscardGap.
    if (state_ == State::InFrame && now - lastByte_ > FrameGap) {
        Log::Write(Log::Warning, "WARNING: trxsim: command stalled, dropped " + HexText::Format(decoder_.Frame()));
        Abandon(State::Idle);
    } else if (state_ == State::Discarding && now - lastByte_ >= DiscardGap) {
        state_ = State::Idle;
    }
}

bool HostLink::Quiet(TimePoint now)
{
    Settle(now);
    return state_ == State::Idle;
}

void HostLink::Abandon(State next)
{
    state_ = next;
    if (observer_) observer_->FrameAbandoned();
}

void HostLink::OnByte(std::uint8_t byte, TimePoint now)
{
    Settle(now);
    // Settle runs against the previous byte's time before lastByte_ moves, so the gap it measures
    // is the one before this byte.
    lastByte_ = now;
    switch (state_) {
    case State::Discarding:
        return;
    case State::Idle:
        if (byte != wire::Start) {
            // Not a command; echoed all the same, so that a writer waiting for it goes on.
            outbox_.Immediate(byte);
            return;
        }
        if (observer_) observer_->FrameStarted();
        // A Busy fault answers the start byte with Nak instead of echoing it, and the bytes that
        // follow are ignored until DiscardGap passes.
        if (faults_.Take(FaultKind::Busy)) {
            outbox_.Immediate(wire::Nak);
            Abandon(State::Discarding);
            return;
        }
        outbox_.Immediate(byte);
        // Begin clears the decoder, so the next byte is read as the message id.
        decoder_.Begin();
        state_ = State::InFrame;
        return;
    case State::InFrame:
        switch (decoder_.Feed(byte)) {
        case FrameDecoder::Progress::NeedMore:
            // Every byte is echoed as it arrives except the last one, which Complete echoes or
            // drops according to the faults.
            outbox_.Immediate(byte);
            return;
        case FrameDecoder::Progress::UnknownId:
            // CommandLength looks only at prefix[0] for its -1 result, so UnknownId comes on the
            // first byte and byte is the id.
            Log::Write(Log::Warning, "WARNING: trxsim: unknown command " + HexText::Format({byte}) + " refused");
            outbox_.Immediate(byte);
            outbox_.Immediate(wire::Nak);
            Abandon(State::Discarding);
            return;
        case FrameDecoder::Progress::Complete:
            Complete(byte);
            return;
        }
    }
}

void HostLink::Complete(std::uint8_t lastByte)
{
    state_ = State::Idle;
    const Bytes frame = decoder_.Frame();
    if (observer_) observer_->FrameComplete(frame);

    // A refused command is not carried out; lost echo or status bytes are lost on the
    // way back only: the modem did its work.
    if (faults_.Take(FaultKind::Refuse)) {
        outbox_.Immediate(lastByte);
        outbox_.Immediate(wire::Nak);
        return;
    }
    const bool dropEcho = faults_.Take(FaultKind::DropEcho);
    // At most one of the two drop faults is taken per command, because DropStatus is consumed only
    // when the echo was not dropped.
    const bool dropStatus = !dropEcho && faults_.Take(FaultKind::DropStatus);
    if (!dropEcho) outbox_.Immediate(lastByte);
    const IFrameHandler::Answer answer = handler_.OnFrame(frame);
    // The echo data is written even when the last echo byte was dropped.
    outbox_.Immediate(answer.echoData);
    if (!dropStatus) outbox_.Immediate(answer.accepted ? wire::Ack : wire::Nak);
}

}  // namespace trxsim
