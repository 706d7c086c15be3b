/*
 * Drives a serial device in raw 8N1 mode through a Boost.Asio loop on its own thread. The loop
 * keeps one read pending, appends what arrives to a mutex-guarded input buffer and tells the
 * notify target. Write posts its bytes to that thread and blocks until they are done; each byte is
 * written, then read back, and the read-back byte also goes into the input buffer. A failed read
 * or write marks the port lost and records the reason. ReadAll drains the buffer from any thread;
 * Close stops the loop and joins the thread.
 */
#include "dwserver/modem/SerialPortDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/format.hpp>

#include "common/ErrorText.h"
#include "common/Clock.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/modem/ISerialPortNotify.h"

namespace Zevra {

namespace {
// The longest single poll, so that the deadline is looked at now and then.
const int CONSTANT_PollSlice = 100;

void LogUnexpected(const char* where, const std::string& what)
{
    Log::Write(Log::Error, (boost::format("ERROR: SerialDriver: %s: %s") % where % what).str());
}
}

// port_ belongs to io_, the context that the I/O thread runs.
SerialPortDriver::SerialPortDriver() : port_(io_) {}

// Joins the I/O thread before members go, since its handlers use this.
SerialPortDriver::~SerialPortDriver() { Close(); }

void SerialPortDriver::Open(const std::string& port)
{
    if (port.empty()) throw ArgumentNullException("port");
    // A second Open needs a Close first.
    if (thread_.joinable() || port_.is_open()) throw InvalidOperationException();
    {
        // Bytes and error from an earlier session do not carry over into this one.
        std::lock_guard<std::mutex> lock(mutex_);
        input_.Clear();
        lastError_.clear();
    }
    // A missing or busy port is the hub's most likely start-up failure: say which.
    boost::system::error_code error;
    port_.open(port, error);
    if (error || !port_.is_open())
        throw Exception((boost::format("Failed to open port '%s'. %s") % port % error.message()).str());

    const int fd = port_.native_handle();
    termios settings{};
    // Raw mode turns off line editing, echo and character translation, so bytes pass through
    // unchanged; if tcgetattr fails this step is skipped.
    if (::tcgetattr(fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    using boost::asio::serial_port_base;
    port_.set_option(serial_port_base::baud_rate(CONSTANT_BaudRate));
    port_.set_option(serial_port_base::character_size(8));
    port_.set_option(serial_port_base::stop_bits(serial_port_base::stop_bits::one));
    port_.set_option(serial_port_base::parity(serial_port_base::parity::none));
    // The per-byte read-back must never block past its deadline.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    // Queued before the loop starts, so the loop never runs out of work before it.
    StartRead();
    // Set before the thread exists, so a Write right after Open is not refused; Run clears it when
    // the loop ends.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void SerialPortDriver::Run()
{
    pthread_setname_np(pthread_self(), "serial-io");
    // Handlers catch their own errors; this is the last line, so nothing escapes the thread.
    for (;;) {
        try {
            // run() returns once no handler or read is pending, which happens after a read error
            // ends the read chain; an escaping exception is logged and the loop resumes.
            io_.run();
            break;
        } catch (...) {
            LogUnexpected("I/O loop", CurrentErrorText("unknown error"));
        }
    }
    // From here on Write refuses work and stops waiting for posted writes.
    running_ = false;
}

void SerialPortDriver::Close()
{
    if (thread_.joinable()) {
        // The close runs on the I/O thread so it does not race handlers using port_; the pending
        // read then completes aborted, is not restarted, and run() returns for the join.
        boost::asio::post(io_, [this] { CloseDevice(boost::system::error_code()); });
        thread_.join();
    }
    // Also reached when no thread was started, e.g. Open threw after opening the port, so a later
    // Open is not refused.
    running_ = false;
    boost::system::error_code ignored;
    if (port_.is_open()) port_.close(ignored);
}

void SerialPortDriver::StartRead()
{
    // Only one read is outstanding at a time; OnRead starts the next one.
    port_.async_read_some(boost::asio::buffer(readBuffer_),
                          [this](const boost::system::error_code& error, std::size_t count) { OnRead(error, count); });
}

void SerialPortDriver::OnRead(const boost::system::error_code& error, std::size_t count)
{
    try {
        if (Log::trace) Log::Write("Serial port read complete");
        // Every error, the aborted read of a deliberate close included, goes to CloseDevice, which
        // sorts them out.
        if (error) {
            CloseDevice(error);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            input_.AddRange(readBuffer_.data(), static_cast<int>(count));
        }
        // Called after the lock is released, so the listener may call ReadAll without deadlocking
        // on the non-recursive mutex.
        Notify();
        // Restarted only after a successful read, so an error ends the chain.
        StartRead();
    } catch (...) {
        LogUnexpected("read", CurrentErrorText("unknown error"));
    }
}

void SerialPortDriver::CloseDevice(const boost::system::error_code& error)
{
    // The pending read completing after the device was closed.
    if (error == boost::asio::error::operation_aborted) return;
    boost::system::error_code ignored;
    // An empty error is the close posted by Close: no loss, no notification.
    if (!error) {
        if (port_.is_open()) port_.close(ignored);
        return;
    }
    Log::Write(Log::Warning, "SerialDriver: Read failed, " + error.message());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastError_ = error.message();
    }
    if (port_.is_open()) port_.close(ignored);
    // The bridge hears of it at once: its waiting commands fail and it opens the port anew.
    lost_ = true;
    Notify();
}

void SerialPortDriver::Write(const ByteArray& bytes)
{
    // False before Open and after the loop has ended.
    if (!running_) {
        Log::Write(Log::Warning, "SerialDriver: Port is closed, nothing written");
        return;
    }
    // Shared because post copies the handler; bytes is captured by value, so the caller's buffer
    // need not outlive the call.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    boost::asio::post(io_, [this, bytes, done] {
        try {
            WriteBytes(bytes);
        } catch (...) {
            LogUnexpected("write", CurrentErrorText("unknown error"));
        }
        // Set after the catch, so the waiting caller is always released.
        done->set_value();
    });
    // A thread that ended before it took the write would leave it waiting for ever.
    while (finished.wait_for(std::chrono::milliseconds(CONSTANT_PollSlice)) != std::future_status::ready)
        if (!running_) return;
}

void SerialPortDriver::WriteBytes(const ByteArray& bytes)
{
    // Notify once after the loop rather than once per byte.
    bool arrived = false;
    for (int i = 0; i < bytes.Length(); ++i) {
        const int value = bytes[i];
        std::string error;
        // Any result but Done, a write time-out included, marks the port lost; a read-back
        // time-out below only ends this message.
        if (WriteByte(value, error) != LineResult::Done) {
            Log::Write(Log::Warning, (boost::format("SerialDriver: Byte write failed for %02X, %s") % value % error).str());
            LoseOnFailure(error);
            break;
        }
        int echo = 0;
        const LineResult readBack = ReadBackByte(echo, error);
        if (readBack == LineResult::Timeout) {
            Log::Write(Log::Warning, (boost::format("SerialDriver: No byte read back within %d ms after writing %02X") %
                                      CONSTANT_ReadBackTimeout % value)
                                         .str());
            break;
        }
        if (readBack == LineResult::Failed) {
            Log::Write(Log::Warning, (boost::format("SerialDriver: Byte read back failed after writing %02X, %s") % value % error).str());
            LoseOnFailure(error);
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The read-back byte reaches the input like any received byte, a mismatched one too.
            input_.Add(echo);
        }
        arrived = true;
        // The rest of the message is dropped: writing 0x02 and reading back 0x03 logs both and
        // leaves 0x03 in the input.
        if (echo != value) {
            Log::Write(Log::Warning,
                       (boost::format("SerialDriver: Byte write mismatch, was %02X and should have been %02X") % echo % value).str());
            break;
        }
    }
    if (arrived) Notify();
}

SerialPortDriver::LineResult SerialPortDriver::AwaitDescriptor(short events, std::chrono::steady_clock::time_point deadline,
                                                              std::string& error)
{
    for (;;) {
        // Recomputed on every pass, so interruptions and short polls never stretch the deadline.
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::Steady()).count();
        if (remaining <= 0) return LineResult::Timeout;
        pollfd descriptor{port_.native_handle(), events, 0};
        // With 250 ms left the polls last at most 100, 100 and 50 ms.
        const int ready = ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(remaining, CONSTANT_PollSlice)));
        // EINTR simply polls again with the time that is left.
        if (ready < 0 && errno != EINTR) {
            error = std::strerror(errno);
            return LineResult::Failed;
        }
        // Hang-up and errors are reported by the read or write that follows.
        if (ready > 0) return LineResult::Done;
    }
}

SerialPortDriver::LineResult SerialPortDriver::WriteByte(int value, std::string& error)
{
    if (!port_.is_open()) {
        error = "port closed";
        return LineResult::Failed;
    }
    const unsigned char byte = static_cast<unsigned char>(value);
    // The write gets the same time limit as the read-back.
    const auto deadline = Clock::Steady() + std::chrono::milliseconds(CONSTANT_ReadBackTimeout);
    for (;;) {
        // The descriptor is non-blocking, so a full output buffer returns EAGAIN and the loop
        // waits for POLLOUT.
        const ssize_t written = ::write(port_.native_handle(), &byte, 1);
        if (written == 1) return LineResult::Done;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            error = std::strerror(errno);
            return LineResult::Failed;
        }
        const LineResult ready = AwaitDescriptor(POLLOUT, deadline, error);
        if (ready != LineResult::Done) return ready;
    }
}

SerialPortDriver::LineResult SerialPortDriver::ReadBackByte(int& value, std::string& error)
{
    if (!port_.is_open()) {
        error = "port closed";
        return LineResult::Failed;
    }
    const auto deadline = Clock::Steady() + std::chrono::milliseconds(CONSTANT_ReadBackTimeout);
    for (;;) {
        unsigned char byte = 0;
        const ssize_t count = ::read(port_.native_handle(), &byte, 1);
        if (count == 1) {
            value = byte;
            return LineResult::Done;
        }
        // End of file on a serial device means it is gone.
        if (count == 0) {
            error = "end of file";
            return LineResult::Failed;
        }
        // Reached only with count -1; the three errno values mean try again.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            error = std::strerror(errno);
            return LineResult::Failed;
        }
        const LineResult ready = AwaitDescriptor(POLLIN, deadline, error);
        if (ready != LineResult::Done) return ready;
    }
}

void SerialPortDriver::LoseOnFailure(const std::string& error)
{
    // A device that is gone fails every write the same way; the pending read reports
    // it too, but not always before the next write.
    if (port_.is_open()) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lastError_.empty()) lastError_ = error;
    }
    // Set even when the port is already closed, so the owner still sees the loss.
    lost_ = true;
}

void SerialPortDriver::Notify()
{
    // Read once, so the check and the call use the same pointer.
    ISerialPortNotify* notify = notify_;
    if (!notify) return;
    // A listener's exception is logged so it cannot end the I/O loop or a write.
    try {
        notify->DataAvailable();
    } catch (...) {
        LogUnexpected("notification", CurrentErrorText("unknown error"));
    }
}

void SerialPortDriver::ReadAll(ByteArray& out)
{
    // Taking the bytes and emptying input_ under one lock means a byte arriving meanwhile is
    // delivered by the next call, not twice.
    out.Clear();
    std::lock_guard<std::mutex> lock(mutex_);
    out.Replace(input_);
    input_.Clear();
}

void SerialPortDriver::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops buffered bytes without handing them out.
    input_.Clear();
}

// Sleeps only the caller; reads go on arriving on the I/O thread meanwhile.
void SerialPortDriver::Wait(int milliseconds) { Clock::Sleep(milliseconds); }

std::string SerialPortDriver::LastError() const
{
    // Returned as a copy taken under the lock, since the I/O thread may write it.
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

}
