#pragma once
// The driver of a real serial device: 19200 baud, 8N1, raw. One I/O thread per open
// port ("serial-io") keeps a read pending and writes byte by byte, reading each byte
// back as the modem echoes it. Every wait for the line is bounded, so a silent or
// unplugged modem fails a write instead of stopping the hub, and Close always returns.
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>

#include "dwserver/modem/ISerialPort.h"

namespace Zevra {

class SerialPortDriver : public ISerialPort {
public:
    static constexpr int CONSTANT_BaudRate = 19200;
    static constexpr int CONSTANT_ReadBufferSize = 512;
    // How long the modem may take to return one written byte.
    static constexpr int CONSTANT_ReadBackTimeout = 1000;

    SerialPortDriver();
    ~SerialPortDriver() override;
    SerialPortDriver(const SerialPortDriver&) = delete;
    SerialPortDriver& operator=(const SerialPortDriver&) = delete;

    void Close() override;
    // ArgumentNullException for an empty name; the system error of the platform when
    // the device cannot be opened or set up.
    void Open(const std::string& port) override;
    void ReadAll(ByteArray& out) override;
    void Reset() override;
    void SetNotify(ISerialPortNotify* notify) override { notify_ = notify; }
    void Wait(int milliseconds) override;
    // Returns once the I/O thread has written (and read back) the bytes, or at once
    // when that thread has ended after a line error.
    void Write(const ByteArray& bytes) override;

    bool Lost() const override { return lost_; }
    // The text of the error that ended reading, empty while none did.
    std::string LastError() const;

private:
    enum class LineResult { Done, Timeout, Failed };

    // All of these run on the I/O thread.
    void Run();
    void StartRead();
    void OnRead(const boost::system::error_code& error, std::size_t count);
    void CloseDevice(const boost::system::error_code& error);
    void WriteBytes(const ByteArray& bytes);
    LineResult WriteByte(int value, std::string& error);
    LineResult ReadBackByte(int& value, std::string& error);
    // Waits until the descriptor is ready for events or the deadline has passed.
    LineResult AwaitDescriptor(short events, std::chrono::steady_clock::time_point deadline, std::string& error);
    void Notify();
    void LoseOnFailure(const std::string& error);

    boost::asio::io_context io_;
    boost::asio::serial_port port_;                      // touched by the I/O thread while it runs
    std::array<char, CONSTANT_ReadBufferSize> readBuffer_;  // filled by the pending read
    std::thread thread_;
    std::atomic<bool> running_{false};                   // the I/O thread is running its loop
    std::atomic<bool> lost_{false};                      // the device failed; it stays closed
    std::atomic<ISerialPortNotify*> notify_{nullptr};    // not owned

    mutable std::mutex mutex_;
    ByteArray input_;        // guarded by mutex_
    std::string lastError_;  // guarded by mutex_
};

}
