#include "dwserver/modem/ZevraTrxBridge.h"

#include <algorithm>
#include <chrono>

#include <boost/format.hpp>

#include "common/ErrorText.h"
#include "common/Clock.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/modem/SerialPortCreator.h"
#include "dwserver/modem/TestDriver.h"
#include "dwserver/protocol/ZevraReceiveTemplate.h"

namespace Zevra {

namespace {
const int CONSTANT_Ack = 0x06;
const int CONSTANT_Nak = 0x15;
// How often the modem's answer at open is looked at.
const int CONSTANT_AnswerSlice = 5;

std::string Hex(const ByteArray& bytes) { return bytes.ToString(); }

std::string Slashed(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::chrono::milliseconds Ms(int milliseconds) { return std::chrono::milliseconds(milliseconds); }

int IndexOf(const ByteArray& bytes, int value, int from)
{
    for (int i = from; i < bytes.Length(); ++i)
        if (bytes[i] == value) return i;
    return -1;
}

// The bytes from offset to the end; empty when offset is past it.
ByteArray Tail(const ByteArray& bytes, int offset)
{
    return offset < bytes.Length() ? ByteArray(bytes, offset) : ByteArray();
}
}

ZevraTrxBridge::ZevraTrxBridge(IZevraBridgeCallbacks& messenger, const LinkTimings& timings,
                               std::function<void()> dataArrived)
    : messenger_(messenger), timings_(timings), dataArrived_(std::move(dataArrived))
{
}

ZevraTrxBridge::~ZevraTrxBridge()
{
    // The driver's thread must be gone before this object is.
    if (port_) {
        port_->SetNotify(nullptr);
        port_->Close();
    }
}

void ZevraTrxBridge::Open(const std::string& connection, const ZevraReceiveTemplate& getTrxInfo)
{
    if (connection.empty()) throw ArgumentNullException("connection");
    const size_t colon = connection.find(':');
    const std::string driver = colon == std::string::npos ? connection : connection.substr(0, colon);
    const std::string portName = colon == std::string::npos ? connection : connection.substr(colon + 1);
    Log::Write((boost::format("Creating serial port '%s'...") % driver).str());
    Open(SerialPortCreator::Create(driver), portName, getTrxInfo);
    // A driver is opened once: a lost port comes back as a new one.
    makePort_ = [driver] { return SerialPortCreator::Create(driver); };
}

void ZevraTrxBridge::Open(std::shared_ptr<ISerialPort> port, const std::string& portName, const ZevraReceiveTemplate& getTrxInfo)
{
    if (!port) throw ArgumentNullException("port");
    Log::Write((boost::format("Opening serial port '%s'...") % Slashed(portName)).str());
    port->Open(portName);
    port_ = port;
    makePort_ = [port] { return port; };
    portName_ = portName;
    getTrxInfo_ = &getTrxInfo;
    link_ = Link::Up;
    reopenDelay_ = 0;
    pending_.Clear();
    outbox_.clear();
    phase_ = Phase::Idle;
    partial_ = false;

    ByteArray request;
    request.Add(CONSTANT_StartByte);
    request.Add(getTrxInfo.MessageId());
    if (Negotiate(request, portName, getTrxInfo)) {
        Log::Write((boost::format("Successfully negotiated with TRX on serial port '%s'...\n%s") % Slashed(portName) %
                    trxProperties_.ToString(1))
                       .str());
        port_->SetNotify(this);
        return;
    }
    throw Exception("Failed to open port, unable to negotiate with TRX.");
}

bool ZevraTrxBridge::Negotiate(const ByteArray& request, const std::string& portName, const ZevraReceiveTemplate& getTrxInfo)
{
    if (Log::dwserver_log_mode) Log::Write(Log::Protocol, "TX: " + Hex(request));
    port_->Write(request);
    ByteArray answer;
    AwaitTrxInfo(getTrxInfo, answer);
    if (answer.Empty()) {
        Log::Write("Timeout waiting for response from port.");
        port_->Close();
        port_.reset();
        throw Exception("Failed to open port, timeout waiting for response from port.");
    }
    AddResponse(answer);
    if (Log::dwserver_log_mode) Log::Write(Log::Protocol, "RX: " + Hex(answer));
    if (IsGoodTrxInfo(answer, getTrxInfo, trxProperties_)) return true;

    for (int retry = 1; retry <= timings_.messageRetryCount; ++retry) {
        port_->Reset();
        port_->Wait(timings_.openTimeout);
        ByteArray stale;
        port_->ReadAll(stale);
        if (!stale.Empty()) {
            AddResponse(stale);
            Log::Write(Log::Protocol, "RX: " + Hex(stale));
        }
        Log::Write(Log::Warning, (boost::format("TX: %s - RETRY %d of %d") % Hex(request) % retry % timings_.messageRetryCount).str());
        port_->Write(request);
        AwaitTrxInfo(getTrxInfo, answer);
        AddResponse(answer);
        if (Log::dwserver_log_mode) Log::Write(Log::Protocol, "RX: " + Hex(answer));
        if (IsGoodTrxInfo(answer, getTrxInfo, trxProperties_)) return true;
    }
    return false;
}

void ZevraTrxBridge::AwaitTrxInfo(const ZevraReceiveTemplate& getTrxInfo, ByteArray& answer)
{
    // The modem answers within milliseconds: the wait ends with its whole answer, and
    // only a missing or partial answer takes the full time.
    answer.Clear();
    ZevraPropertyList scratch;
    for (int waited = 0; waited < timings_.openTimeout;) {
        const int slice = std::min(CONSTANT_AnswerSlice, timings_.openTimeout - waited);
        port_->Wait(slice);
        waited += slice;
        ByteArray more;
        port_->ReadAll(more);
        answer.Append(more);
        scratch.Clear();
        const int status = TrxInfoStatusAt(answer, getTrxInfo, scratch);
        if (status >= 0 && status < answer.Length()) return;
    }
}

int ZevraTrxBridge::TrxInfoStatusAt(const ByteArray& answer, const ZevraReceiveTemplate& getTrxInfo,
                                    ZevraPropertyList& properties)
{
    int length = 0;
    if (answer.Length() < 2 || answer[0] != CONSTANT_StartByte) return -1;
    return getTrxInfo.MatchTemplate(answer, 1, length, properties) ? length + 1 : -1;
}

bool ZevraTrxBridge::IsGoodTrxInfo(const ByteArray& answer, const ZevraReceiveTemplate& getTrxInfo,
                                   ZevraPropertyList& properties)
{
    properties.Clear();
    if (answer.Length() < 8) return false;
    const int status = TrxInfoStatusAt(answer, getTrxInfo, properties);
    if (status < 0 || status >= answer.Length() || answer[status] != CONSTANT_Ack) return false;
    if (!properties.ContainsKeys("FromAddress DevCat SubCat FirmwareVersion"))
        throw InvalidOperationException("Failed to find expected properties from 'GetTrxInfo' response.");
    return true;
}

void ZevraTrxBridge::Close()
{
    if (!port_) throw InvalidOperationException();
    Log::Write("Closing serial port...");
    port_->SetNotify(nullptr);
    port_->Close();
    port_.reset();
}

bool ZevraTrxBridge::Send(const ByteArray& message)
{
    if (!port_) throw InvalidOperationException();
    if (message.Empty() || link_ != Link::Up) return false;
    ByteArray frame;
    frame.Add(CONSTANT_StartByte);
    frame.Append(message);
    outbox_.push_back(frame);
    // From inside Update (a callback of the messenger) the frame waits for the end of
    // the update: no write runs inside another's processing.
    if (!updating_ && outbox_.size() == 1) WriteHead();
    return true;
}

void ZevraTrxBridge::Withdraw(const ByteArray& message)
{
    if (message.Empty() || outbox_.empty()) return;
    ByteArray frame;
    frame.Add(CONSTANT_StartByte);
    frame.Append(message);
    for (auto it = outbox_.begin() + 1; it != outbox_.end();)
        it = *it == frame ? outbox_.erase(it) : it + 1;
    if (phase_ == Phase::Pause && outbox_.front() == frame) {
        // Writing it again would repeat a command that has already ended.
        Abandon();
        // The next frame goes out at the next update; none may wait for an event.
        if (!outbox_.empty() && !updating_) WriteHead();
    }
}

ByteArray ZevraTrxBridge::InFlight() const
{
    if (outbox_.empty() || phase_ == Phase::Idle) return ByteArray();
    return Tail(outbox_.front(), 1);
}

void ZevraTrxBridge::WriteHead()
{
    // What came before the write cannot be the echo.
    Read(true);
    const ByteArray& frame = outbox_.front();
    if (attempt_ == 0 && Log::dwserver_log_mode)
        Log::Write(Log::Protocol, "TX: " + Hex(frame));
    else
        Log::Write(Log::Warning,
                   (boost::format("TX: %s - RETRY %d of %d") % Hex(frame) % attempt_ % timings_.messageRetryCount).str());
    echoFrom_ = pending_.Length();
    port_->Write(frame);
    phase_ = Phase::Echo;
    deadline_ = Clock::Steady() + Ms(timings_.echoWindow);
}

bool ZevraTrxBridge::Read(bool buffering)
{
    ByteArray bytes;
    lastRead_ = Clock::Steady();
    port_->ReadAll(bytes);
    if (bytes.Empty()) return false;
    lastArrival_ = lastRead_;
    AddResponse(bytes);
    if (Log::dwserver_log_mode) Log::Write(Log::Protocol, "RX: " + Hex(bytes));
    if (buffering && Log::trace) Log::Write((boost::format("TRX buffering data of length %d") % bytes.Length()).str());
    pending_.Append(bytes);
    if (buffering && Log::trace) Log::Write((boost::format("TRX buffer new length is %d") % pending_.Length()).str());
    return true;
}

void ZevraTrxBridge::Update()
{
    if (!port_) throw InvalidOperationException();
    // Cleared before reading: bytes that come after the read report themselves again.
    arrivalReported_ = false;
    ClearWake();
    if (updating_) return;
    updating_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{updating_};

    if (link_ == Link::Up && port_->Lost()) LinkLost();
    if (link_ != Link::Up) {
        while (AdvanceLink(Clock::Steady())) {
        }
        if (link_ != Link::Up) return;
    }

    Read(phase_ != Phase::Echo && phase_ != Phase::EchoRest);
    for (bool moved = true; moved;) {
        const TimePoint now = Clock::Steady();
        moved = AdvanceEcho(now);
        moved = FrameMessages(now) || moved;
        if (phase_ == Phase::Idle && !outbox_.empty()) {
            WriteHead();
            moved = true;
        }
        moved = Read(phase_ != Phase::Echo && phase_ != Phase::EchoRest) || moved;
    }
}

ZevraTrxBridge::TimePoint ZevraTrxBridge::NextTimeout() const
{
    if (link_ == Link::Down) return reopenAt_;
    if (link_ == Link::Negotiating) return deadline_;
    TimePoint next = TimePoint::max();
    const TimePoint quiet = lastArrival_ + Ms(timings_.messageParseRetryTime);
    if (phase_ == Phase::Echo || phase_ == Phase::EchoRest || phase_ == Phase::Pause) next = deadline_;
    // Bytes that may still be an echo's beginning are looked at again once the line is quiet.
    if (phase_ == Phase::Echo && pending_.Length() > echoFrom_) next = std::min(next, quiet);
    // A frame's rest: looked at again after the short gap, and again after the long
    // one when its message id is known.
    if (partial_) {
        const TimePoint rest = lastArrival_ + Ms(timings_.frameRestWindow);
        const TimePoint due = Clock::Steady() < quiet ? quiet : rest;
        next = std::min({next, due, partialSince_ + Ms(timings_.messageParseWindow)});
    }
    return next;
}

void ZevraTrxBridge::LinkLost()
{
    Log::Write(Log::Error, (boost::format("ERROR: The TRX link is down: serial port '%s' was lost; %d message(s) dropped") %
                            Slashed(portName_) % outbox_.size()).str());
    outbox_.clear();
    phase_ = Phase::Idle;
    attempt_ = 0;
    unconfirmedCommand_ = 0;
    pending_.Clear();
    partial_ = false;
    port_->SetNotify(nullptr);
    port_->Close();
    link_ = Link::Down;
    reopenDelay_ = timings_.reopenDelay;
    reopenAt_ = Clock::Steady() + Ms(reopenDelay_);
}

bool ZevraTrxBridge::AdvanceLink(TimePoint now)
{
    if (link_ == Link::Down) {
        if (now < reopenAt_) return false;
        TryReopen(now);
        return true;
    }
    // Negotiating: the answer may come in pieces until the deadline.
    if (port_->Lost()) {
        ReopenFailed("the port was lost again", now);
        return true;
    }
    ByteArray bytes;
    port_->ReadAll(bytes);
    if (!bytes.Empty()) {
        AddResponse(bytes);
        if (Log::dwserver_log_mode) Log::Write(Log::Protocol, "RX: " + Hex(bytes));
        pending_.Append(bytes);
    }
    ZevraPropertyList properties;
    if (IsGoodTrxInfo(pending_, *getTrxInfo_, properties)) {
        if (properties.Value("FromAddress") != trxProperties_.Value("FromAddress"))
            Log::Write(Log::Warning, "WARNING: The TRX that answered is not the one the hub started with.");
        trxProperties_ = properties;
        pending_.Clear();
        link_ = Link::Up;
        reopenDelay_ = 0;
        Log::Write((boost::format("Successfully negotiated with TRX on serial port '%s'...\n%s") % Slashed(portName_) %
                    trxProperties_.ToString(1)).str());
        return true;
    }
    if (now < deadline_) return false;
    ReopenFailed("no answer from the TRX", now);
    return true;
}

void ZevraTrxBridge::TryReopen(TimePoint now)
{
    Log::Write((boost::format("Opening serial port '%s' again...") % Slashed(portName_)).str());
    std::shared_ptr<ISerialPort> port;
    try {
        port = makePort_();
        port->Open(portName_);
    } catch (...) {
        // One made but not opened is closed like the lost one; closing either is harmless.
        if (port) port_ = port;
        ReopenFailed(CurrentErrorText("unknown error"), now);
        return;
    }
    port_ = port;
    pending_.Clear();
    port_->SetNotify(this);
    ByteArray request;
    request.Add(CONSTANT_StartByte);
    request.Add(getTrxInfo_->MessageId());
    if (Log::dwserver_log_mode) Log::Write(Log::Protocol, "TX: " + Hex(request));
    // The modem echoes each byte at once; a silent one holds this write for its
    // read-back limit only.
    port_->Write(request);
    link_ = Link::Negotiating;
    deadline_ = Clock::Steady() + Ms(timings_.openTimeout);
}

void ZevraTrxBridge::ReopenFailed(const std::string& why, TimePoint now)
{
    // 1 s, 2 s, 4 s ... up to the cap: a modem that is back soon is found soon, one
    // that stays away costs a try now and then.
    reopenDelay_ = std::min(std::max(reopenDelay_, 1) * 2, std::max(timings_.reopenDelayMax, timings_.reopenDelay));
    Log::Write(Log::Warning, (boost::format("WARNING: The TRX link is still down (%s); next try in %d ms") % why %
                              reopenDelay_).str());
    if (port_) {
        port_->SetNotify(nullptr);
        port_->Close();
    }
    pending_.Clear();
    link_ = Link::Down;
    reopenAt_ = now + Ms(reopenDelay_);
}

bool ZevraTrxBridge::AdvanceEcho(TimePoint now)
{
    switch (phase_) {
    case Phase::Idle:
        return false;
    case Phase::Pause:
        if (now < deadline_) return false;
        if (attempt_ >= timings_.messageRetryCount) {
            Log::Write(Log::Error, (boost::format("ERROR: Send failed after %d retries") % timings_.messageRetryCount).str());
            const int unconfirmed = unconfirmedCommand_;
            Finish();
            if (unconfirmed != 0) {
                bool unused = false;
                messenger_.OnEchoStatus(EchoStatus::Invalid, unconfirmed, unused);
            }
            return true;
        }
        ++attempt_;
        WriteHead();
        return true;
    case Phase::EchoRest: {
        // The rest of an echo whose status byte was missing.
        const int status = echoStart_ + 1 + echoCount_;
        if (status >= pending_.Length() && now < deadline_) return false;
        Log::Write((boost::format("Found additional data: %s") % Hex(Tail(pending_, restFrom_))).str());
        if (status >= pending_.Length()) {
            Log::Write(Log::Error, (boost::format("TRX: %s Incomplete echo") % Hex(Tail(pending_, echoStart_))).str());
            Consume(echoStart_, pending_.Length() - echoStart_);
            port_->Reset();
            // A late echo under load says nothing about the message: it is written
            // again like a busy one, and its command hears of it only if it is given up.
            unconfirmedCommand_ = echoCommand_;
            AttemptFailed(true);
            return true;
        }
        CheckEchoStatus(echoStart_, echoCount_, echoCommand_);
        return true;
    }
    case Phase::Echo:
        break;
    }

    const int received = pending_.Length() - echoFrom_;
    if (received <= 0) {
        if (now < deadline_) return false;
        Log::Write(Log::Error, "ERROR: No data read from port");
        AttemptFailed(true);
        return true;
    }
    if (pending_[echoFrom_] == CONSTANT_Nak) {
        Log::Write(Log::Warning, (boost::format("RX: %s TRX busy") % Hex(Tail(pending_, echoFrom_))).str());
        // The busy byte goes; what followed it is framed as usual.
        Consume(echoFrom_, 1);
        AttemptFailed(true);
        return true;
    }

    // Messages that reached the modem just before the echo come ahead of it.
    for (int at = IndexOf(pending_, CONSTANT_StartByte, echoFrom_); at >= 0 && at < pending_.Length() - 1;
         at = IndexOf(pending_, CONSTANT_StartByte, at + 1)) {
        int count = 0;
        int command = 0;
        if (!messenger_.OnEcho(pending_, at + 1, count, command)) continue;
        if (at > echoFrom_) {
            const ByteArray ahead(pending_, echoFrom_, at - echoFrom_);
            Log::Write(Log::Warning, (boost::format("WARNING: Keeping %d bytes received ahead of the echo for framing: %s") %
                                      ahead.Length() % Hex(ahead))
                                         .str());
        }
        if (Log::dwserver_log_mode) Log::Write((boost::format("Echo check: count: %d, %d") % count % (at - echoFrom_ + 1)).str());
        if (at + 1 + count >= pending_.Length()) {
            Log::Write("TRX: Incomplete echo. Attempting to receive remaining.");
            phase_ = Phase::EchoRest;
            echoStart_ = at;
            echoCount_ = count;
            echoCommand_ = command;
            restFrom_ = pending_.Length();
            deadline_ = now + Ms(timings_.echoWindow);
            return true;
        }
        CheckEchoStatus(at, count, command);
        return true;
    }

    // No echo yet: bytes still coming may complete it.
    if (!Quiet(timings_.messageParseRetryTime)) return false;
    const int first = IndexOf(pending_, CONSTANT_StartByte, echoFrom_);
    if (first < 0 || first == pending_.Length() - 1) {
        Log::Write(Log::Error,
                   (boost::format("RX: %s Failed to find MESSAGE START byte (02)") % Hex(Tail(pending_, echoFrom_))).str());
        Consume(echoFrom_, pending_.Length() - echoFrom_);
        AttemptFailed(true);
        return true;
    }
    Log::Write(Log::Error, (boost::format("TRX: %s Echo mismatch") % Hex(Tail(pending_, first))).str());
    port_->Reset();
    // Not the echo, but possibly messages: framing decides.
    Consume(echoFrom_, first - echoFrom_);
    AttemptFailed(true);
    return true;
}

bool ZevraTrxBridge::CheckEchoStatus(int start, int count, int command)
{
    const int status = start + 1 + count;
    const ByteArray echo(pending_, start, status + 1 - start);
    const int value = pending_[status];
    // The echo leaves the buffer before anyone hears of it: what they send next
    // starts on a clean line.
    Consume(start, status + 1 - start);
    switch (value) {
    case CONSTANT_Ack: {
        if (Log::dwserver_log_mode) Log::Write((boost::format("TRX: %s ACK") % Hex(echo)).str());
        Finish();
        bool unused = true;
        messenger_.OnEchoStatus(EchoStatus::Ack, command, unused);
        return true;
    }
    case CONSTANT_Nak: {
        if (Log::dwserver_log_mode) Log::Write((boost::format("TRX: %s NAK") % Hex(echo)).str());
        bool retry = true;
        messenger_.OnEchoStatus(EchoStatus::Nak, command, retry);
        if (retry)
            AttemptFailed(true);
        else
            Finish();  // the messenger takes the refusal as the answer
        return !retry;
    }
    default: {
        Log::Write(Log::Error, (boost::format("TRX: %s Unknown trailing byte") % Hex(echo)).str());
        bool retry = true;
        messenger_.OnEchoStatus(EchoStatus::Invalid, command, retry);
        port_->Reset();
        AttemptFailed(retry);
        return false;
    }
    }
}

void ZevraTrxBridge::AttemptFailed(bool retry)
{
    if (!retry) {
        // The command behind the message has failed; writing it again would repeat it.
        Abandon();
        return;
    }
    Log::Write(Log::Warning,
               (boost::format("Send failed to process echo - ATTEMPT %d of %d") % attempt_ % timings_.messageRetryCount).str());
    phase_ = Phase::Pause;
    deadline_ = Clock::Steady() + Ms(timings_.messageRetryTime + 10 * (attempt_ + 1));
}

bool ZevraTrxBridge::Quiet(int gap) const
{
    // Only a read made after the gap and finding nothing says that no more is coming.
    return lastRead_ >= lastArrival_ + Ms(gap);
}

void ZevraTrxBridge::Abandon()
{
    Log::Write(Log::Warning, (boost::format("Send abandoned after ATTEMPT %d of %d, the message is not written again") %
                              attempt_ % timings_.messageRetryCount)
                                 .str());
    Finish();
}

void ZevraTrxBridge::Finish()
{
    if (!outbox_.empty()) outbox_.pop_front();
    phase_ = Phase::Idle;
    attempt_ = 0;
    unconfirmedCommand_ = 0;
}

int ZevraTrxBridge::FramingLimit() const
{
    // Bytes after a write belong to the echo until it is found.
    return phase_ == Phase::Echo || phase_ == Phase::EchoRest ? std::min(echoFrom_, pending_.Length()) : pending_.Length();
}

void ZevraTrxBridge::Consume(int from, int count)
{
    if (count <= 0) return;
    ByteArray rest(pending_, 0, from);
    rest.Append(Tail(pending_, from + count));
    pending_ = rest;
    if (echoFrom_ > from) echoFrom_ = std::max(from, echoFrom_ - count);
    if (restFrom_ > from) restFrom_ = std::max(from, restFrom_ - count);
    if (echoStart_ > from) echoStart_ = std::max(from, echoStart_ - count);
}

bool ZevraTrxBridge::FrameMessages(TimePoint now)
{
    const int limit = FramingLimit();
    if (limit == 0) {
        partial_ = false;  // nothing is left to wait for
        return false;
    }
    int scan = 0;
    int end = 0;  // just past the last complete message
    while (scan < limit) {
        if (Log::trace)
            Log::Write((boost::format("Checking trx bridge buffer data byte at position %d of %d") % scan % (limit - 1)).str());
        const int start = scan++;
        if (pending_[start] != CONSTANT_StartByte) continue;
        if (start > end) {
            Log::Write(Log::Warning, (boost::format("WARNING: Skipping %d bytes: %s [%02X] %s") % (start - end) %
                                      Hex(ByteArray(pending_, end, start - end)) % CONSTANT_StartByte %
                                      Hex(Tail(ByteArray(pending_, 0, limit), start + 2)))
                                         .str());
        }
        if (Log::trace) Log::Write("Message start detected");
        int count = 0;
        switch (FrameAt(start, limit, count, now)) {
        case Framing::Framed:
            scan = start + 1 + count;
            end = scan;
            break;
        case Framing::Dropped:
            break;
        case Framing::Waiting:
            // Everything before it has been framed or skipped; it waits at the front.
            Consume(0, start);
            return start > 0;
        }
    }
    if (scan > end)
        Log::Write(Log::Warning, (boost::format("WARNING: Discarding %d bytes: %s") % (limit - end) %
                                  Hex(Tail(ByteArray(pending_, 0, limit), end)))
                                     .str());
    Consume(0, limit);
    return true;
}

ZevraTrxBridge::Framing ZevraTrxBridge::FrameAt(int start, int limit, int& count, TimePoint now)
{
    const ByteArray work(pending_, 0, limit);
    const bool resumed = partial_ && start == 0;
    if (resumed && work.Length() > partialLength_)
        Log::Write((boost::format("Read %d more bytes") % (work.Length() - partialLength_)).str());
    try {
        if (messenger_.OnMessage(work, start + 1, count)) {
            if (Log::trace) Log::Write("Message parse successful");
            partial_ = false;
            return Framing::Framed;
        }
    } catch (...) {
        Log::Write(Log::Error, (boost::format("ERROR: Message dropped at position %d: %s") % start % CurrentErrorText()).str());
        partial_ = false;
        return Framing::Dropped;
    }
    Log::Write("Partial message detected");
    if ((limit - start) % CONSTANT_MaxMessageLength == 0) {
        Log::Write("Max message length has been reached and no message detected. Bailing.");
        partial_ = false;
        return Framing::Dropped;
    }
    // The rest of a message comes in pieces a few milliseconds apart: wait for it
    // while bytes keep coming, within the message window.
    if (!resumed) {
        partial_ = true;
        partialSince_ = now;
        partialLength_ = limit - start;
        return Framing::Waiting;
    }
    const bool inWindow = now < partialSince_ + Ms(timings_.messageParseWindow);
    if (work.Length() > partialLength_) {
        partialLength_ = work.Length();
        if (inWindow) return Framing::Waiting;
    } else if (inWindow) {
        const bool known = start + 1 < work.Length() && messenger_.IsKnownMessageId(work[start + 1]);
        if (!Quiet(known ? timings_.frameRestWindow : timings_.messageParseRetryTime)) return Framing::Waiting;
        Log::Write("No additional data read. Bailing.");
    }
    partial_ = false;
    return Framing::Dropped;
}

void ZevraTrxBridge::DataAvailable()
{
    if (Log::trace) Log::Write("Data Available");
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        dataAvailable_ = true;
    }
    wake_.notify_all();
    if (dataArrived_ && !arrivalReported_.exchange(true)) dataArrived_();
}

bool ZevraTrxBridge::WaitForData(int milliseconds)
{
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return dataAvailable_; });
    const bool woken = dataAvailable_;
    dataAvailable_ = false;
    return woken;
}

void ZevraTrxBridge::ClearWake()
{
    std::lock_guard<std::mutex> lock(wakeMutex_);
    dataAvailable_ = false;
}

void ZevraTrxBridge::AddResponse(const ByteArray& bytes)
{
    history_.Append(bytes);
    if (history_.Length() > CONSTANT_ResponseHistorySize)
        history_ = ByteArray(history_, history_.Length() - CONSTANT_ResponseHistorySize);
}

std::string ZevraTrxBridge::Response() const { return history_.ToString(1); }

void ZevraTrxBridge::ClearResponse() { history_.Clear(); }

void ZevraTrxBridge::SetTestResponse(const std::string& name)
{
    if (!port_) throw InvalidOperationException();
    auto* driver = dynamic_cast<TestDriver*>(port_.get());
    if (!driver) throw InvalidOperationException("Operation is only valid when using the TestDriver.");
    driver->SetTestResponse(name);
}

bool ZevraTrxBridge::IsUsingTestDriver() const { return dynamic_cast<TestDriver*>(port_.get()) != nullptr; }

}
