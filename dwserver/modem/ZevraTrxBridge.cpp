#include "dwserver/modem/ZevraTrxBridge.h"

#include <algorithm>
#include <chrono>

#include <boost/format.hpp>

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
// How long one wait for the driver's wake-up may last before the window is looked at again.
const int CONSTANT_WakeSlice = 10;

std::string Hex(const ByteArray& bytes) { return bytes.ToString(); }

std::string Slashed(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

long long ElapsedMilliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Steady() - since).count();
}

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
}

void ZevraTrxBridge::Open(std::shared_ptr<ISerialPort> port, const std::string& portName, const ZevraReceiveTemplate& getTrxInfo)
{
    if (!port) throw ArgumentNullException("port");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Log::Write((boost::format("Opening serial port '%s'...") % Slashed(portName)).str());
    port->Open(portName);
    port_ = std::move(port);
    pending_.Clear();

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
    Log::Write(Log::Protocol, "TX: " + Hex(request));
    port_->Write(request);
    port_->Wait(timings_.openTimeout);
    ByteArray answer;
    port_->ReadAll(answer);
    if (answer.Empty()) {
        Log::Write("Timeout waiting for response from port.");
        port_->Close();
        port_.reset();
        throw Exception("Failed to open port, timeout waiting for response from port.");
    }
    AddResponse(answer);
    Log::Write(Log::Protocol, "RX: " + Hex(answer));
    if (IsGoodTrxInfo(answer, getTrxInfo)) return true;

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
        port_->Wait(timings_.openTimeout);
        port_->ReadAll(answer);
        AddResponse(answer);
        Log::Write(Log::Protocol, "RX: " + Hex(answer));
        if (IsGoodTrxInfo(answer, getTrxInfo)) return true;
    }
    return false;
}

bool ZevraTrxBridge::IsGoodTrxInfo(const ByteArray& answer, const ZevraReceiveTemplate& getTrxInfo)
{
    trxProperties_.Clear();
    int length = 0;
    if (answer.Length() < 8 || answer[0] != CONSTANT_StartByte) return false;
    if (!getTrxInfo.MatchTemplate(answer, 1, length, trxProperties_)) return false;
    if (answer.Length() <= length + 1 || answer[length + 1] != CONSTANT_Ack) return false;
    if (!trxProperties_.ContainsKeys("FromAddress DevCat SubCat FirmwareVersion"))
        throw InvalidOperationException("Failed to find expected properties from 'GetTrxInfo' response.");
    return true;
}

void ZevraTrxBridge::Close()
{
    if (!port_) throw InvalidOperationException();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Log::Write("Closing serial port...");
    port_->SetNotify(nullptr);
    port_->Close();
    port_.reset();
}

bool ZevraTrxBridge::Send(const ByteArray& message)
{
    if (!port_) throw InvalidOperationException();
    if (message.Empty()) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A copy: the caller's buffer may be rebuilt by a send made from inside this one.
    ByteArray frame;
    frame.Add(CONSTANT_StartByte);
    frame.Append(message);
    // What came before the write cannot be the echo.
    Buffer();

    for (int attempt = 0; attempt <= timings_.messageRetryCount; ++attempt) {
        if (attempt == 0)
            Log::Write(Log::Protocol, "TX: " + Hex(frame));
        else
            Log::Write(Log::Warning, (boost::format("TX: %s - RETRY %d of %d") % Hex(frame) % attempt % timings_.messageRetryCount).str());
        bool retry = true;
        if (ProcessEcho(frame, retry)) return true;
        if (!retry) {
            // The command behind the message has failed; writing it again would repeat it.
            Log::Write(Log::Warning,
                       (boost::format("Send abandoned after ATTEMPT %d of %d, the message is not written again") % attempt %
                        timings_.messageRetryCount)
                           .str());
            return false;
        }
        Log::Write(Log::Warning,
                   (boost::format("Send failed to process echo - ATTEMPT %d of %d") % attempt % timings_.messageRetryCount).str());
        port_->Wait(timings_.messageRetryTime + 10 * (attempt + 1));
    }
    Log::Write(Log::Error, (boost::format("ERROR: Send failed after %d retries") % timings_.messageRetryCount).str());
    return false;
}

bool ZevraTrxBridge::ProcessEcho(const ByteArray& frame, bool& retry)
{
    port_->Write(frame);
    ByteArray answer;
    Poll(answer, timings_.echoWindow);
    Drain(answer);

    if (answer.Empty()) {
        Log::Write(Log::Error, "ERROR: No data read from port");
        return false;
    }
    if (answer[0] == CONSTANT_Nak) {
        Log::Write(Log::Warning, (boost::format("RX: %s TRX busy") % Hex(answer)).str());
        pending_.Append(Tail(answer, 1));
        return false;
    }
    const int first = IndexOf(answer, CONSTANT_StartByte, 0);
    if (first < 0 || first == answer.Length() - 1) {
        Log::Write(Log::Error, (boost::format("RX: %s Failed to find MESSAGE START byte (02)") % Hex(answer)).str());
        return false;
    }
    AddResponse(answer);
    Log::Write(Log::Protocol, "RX: " + Hex(answer));

    // Messages that reached the modem just before the echo come ahead of it.
    int start = -1;
    int count = 0;
    int command = 0;
    for (int at = first; at >= 0 && at < answer.Length() - 1; at = IndexOf(answer, CONSTANT_StartByte, at + 1)) {
        if (messenger_.OnEcho(answer, at + 1, count, command)) {
            start = at;
            break;
        }
    }
    if (start < 0) {
        Log::Write(Log::Error, (boost::format("TRX: %s Echo mismatch") % Hex(Tail(answer, first))).str());
        port_->Reset();
        // Not the echo, but possibly messages: framing decides.
        pending_.Append(Tail(answer, first));
        return false;
    }
    if (start > 0) {
        const ByteArray ahead(answer, 0, start);
        Log::Write(Log::Warning,
                   (boost::format("WARNING: Keeping %d bytes received ahead of the echo for framing: %s") % start % Hex(ahead)).str());
        pending_.Append(ahead);
    }

    Log::Write((boost::format("Echo check: count: %d, %d") % count % (start + 1)).str());
    const int status = start + 1 + count;
    if (status >= answer.Length()) {
        Log::Write("TRX: Incomplete echo. Attempting to receive remaining.");
        ByteArray more;
        Poll(more, timings_.echoWindow);
        Drain(more);
        Log::Write((boost::format("Found additional data: %s") % Hex(more)).str());
        AddResponse(more);
        answer.Append(more);
    }
    pending_.Append(Tail(answer, status + 1));

    if (status >= answer.Length()) {
        Log::Write(Log::Error, (boost::format("TRX: %s Incomplete echo") % Hex(Tail(answer, start))).str());
        messenger_.OnEchoStatus(EchoStatus::Invalid, command, retry);
        port_->Reset();
        return false;
    }
    const ByteArray echo(answer, start, status + 1 - start);
    switch (answer[status]) {
    case CONSTANT_Ack: {
        Log::Write((boost::format("TRX: %s ACK") % Hex(echo)).str());
        bool unused = true;
        messenger_.OnEchoStatus(EchoStatus::Ack, command, unused);
        return true;
    }
    case CONSTANT_Nak:
        Log::Write((boost::format("TRX: %s NAK") % Hex(echo)).str());
        retry = true;
        messenger_.OnEchoStatus(EchoStatus::Nak, command, retry);
        return !retry;
    default:
        Log::Write(Log::Error, (boost::format("TRX: %s Unknown trailing byte") % Hex(echo)).str());
        messenger_.OnEchoStatus(EchoStatus::Invalid, command, retry);
        port_->Reset();
        return false;
    }
}

void ZevraTrxBridge::Poll(ByteArray& target, int milliseconds)
{
    const auto start = Clock::Steady();
    for (;;) {
        ClearWake();
        ByteArray bytes;
        port_->ReadAll(bytes);
        target.Append(bytes);
        Log::Write("Polling Serial Port Data");
        const long long elapsed = ElapsedMilliseconds(start);
        if (!target.Empty() || elapsed >= milliseconds) return;
        WaitForData(static_cast<int>(std::min<long long>(milliseconds - elapsed, CONSTANT_WakeSlice)));
    }
}

void ZevraTrxBridge::Drain(ByteArray& target)
{
    int length;
    do {
        length = target.Length();
        port_->Wait(timings_.messageParseRetryTime);
        ByteArray bytes;
        port_->ReadAll(bytes);
        target.Append(bytes);
    } while (target.Length() != length);
}

void ZevraTrxBridge::Buffer()
{
    if (!port_) return;
    ByteArray bytes;
    port_->ReadAll(bytes);
    if (bytes.Empty()) return;
    AddResponse(bytes);
    Log::Write(Log::Protocol, "RX: " + Hex(bytes));
    Log::Write((boost::format("TRX buffering data of length %d") % bytes.Length()).str());
    pending_.Append(bytes);
    Log::Write((boost::format("TRX buffer new length is %d") % pending_.Length()).str());
}

void ZevraTrxBridge::ProcessData()
{
    if (!port_) return;
    Buffer();
    ByteArray work;
    work.Replace(pending_);
    pending_.Clear();
    if (work.Empty()) return;

    int scan = 0;
    int end = 0;  // just past the last complete message
    while (scan < work.Length()) {
        Log::Write((boost::format("Checking trx bridge buffer data byte at position %d of %d") % scan % (work.Length() - 1)).str());
        const int start = scan++;
        if (work[start] != CONSTANT_StartByte) continue;
        if (start > end) {
            Log::Write(Log::Warning, (boost::format("WARNING: Skipping %d bytes: %s [%02X] %s") % (start - end) %
                                      Hex(ByteArray(work, end, start - end)) % CONSTANT_StartByte % Hex(Tail(work, start + 2)))
                                         .str());
        }
        Log::Write("Message start detected");
        int count = 0;
        if (FrameMessage(work, start, count)) {
            scan = start + 1 + count;
            end = scan;
        }
    }
    if (scan > end)
        Log::Write(Log::Warning,
                   (boost::format("WARNING: Discarding %d bytes: %s") % (work.Length() - end) % Hex(Tail(work, end))).str());
}

bool ZevraTrxBridge::FrameMessage(ByteArray& work, int start, int& count)
{
    const auto begin = Clock::Steady();
    auto lastRead = begin;
    while (lastRead - begin < std::chrono::milliseconds(timings_.messageParseWindow)) {
        try {
            if (messenger_.OnMessage(work, start + 1, count)) {
                Log::Write("Message parse successful");
                return true;
            }
        } catch (const Exception& e) {
            Log::Write(Log::Error, (boost::format("ERROR: Message dropped at position %d: %s") % start % e.Message()).str());
            return false;
        } catch (const std::exception& e) {
            Log::Write(Log::Error, (boost::format("ERROR: Message dropped at position %d: %s") % start % e.what()).str());
            return false;
        }
        Log::Write("Partial message detected");
        if ((work.Length() - start) % CONSTANT_MaxMessageLength == 0) {
            Log::Write("Max message length has been reached and no message detected. Bailing.");
            return false;
        }
        port_->Wait(timings_.messageParseRetryTime);
        ByteArray more;
        port_->ReadAll(more);
        if (more.Empty()) {
            Log::Write("No additional data read. Bailing.");
            return false;
        }
        Log::Write((boost::format("Read %d more bytes") % more.Length()).str());
        AddResponse(more);
        work.Append(more);
        lastRead = Clock::Steady();
    }
    return false;
}

void ZevraTrxBridge::Update()
{
    if (!port_) throw InvalidOperationException();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Cleared before reading: bytes that come after the read report themselves again.
    arrivalReported_ = false;
    ClearWake();
    do {
        ProcessData();
        Buffer();
    } while (!pending_.Empty());
}

void ZevraTrxBridge::DataAvailable()
{
    Log::Write("Data Available");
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
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    history_.Append(bytes);
    if (history_.Length() > CONSTANT_ResponseHistorySize)
        history_ = ByteArray(history_, history_.Length() - CONSTANT_ResponseHistorySize);
}

std::string ZevraTrxBridge::Response() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return history_.ToString(1);
}

void ZevraTrxBridge::ClearResponse()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    history_.Clear();
}

void ZevraTrxBridge::SetTestResponse(const std::string& name)
{
    if (!port_) throw InvalidOperationException();
    auto* driver = dynamic_cast<TestDriver*>(port_.get());
    if (!driver) throw InvalidOperationException("Operation is only valid when using the TestDriver.");
    driver->SetTestResponse(name);
}

bool ZevraTrxBridge::IsUsingTestDriver() const { return dynamic_cast<TestDriver*>(port_.get()) != nullptr; }

}
