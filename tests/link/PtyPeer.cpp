/*
 * Plays the modem on a raw pseudo-terminal master: a thread reads one byte at a time, stores it
 * under the mutex for Received, and by mode echoes it, answers the second byte with 0x99, or stays
 * silent. HangUp and the destructor stop and join that thread before closing.
 */
#include "tests/link/PtyPeer.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace linktest {

PtyPeer::PtyPeer(Mode mode) : mode_(mode)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Throws before the thread starts, so a failed open leaves no thread to join.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pseudo-terminal");
    path_ = ::ptsname(master_);
    termios settings{};
    ::tcgetattr(master_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(master_, TCSANOW, &settings);
    thread_ = std::thread([this] { Run(); });
}

PtyPeer::~PtyPeer()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (!hungUp_) ::close(master_);
}

void PtyPeer::Run()
{
    int count = 0;
    while (!stop_) {
        pollfd descriptor{master_, POLLIN, 0};
        // The 20 ms limit bounds how long stop_ goes unseen.
        if (::poll(&descriptor, 1, 20) <= 0 || !(descriptor.revents & POLLIN)) continue;
        unsigned char byte = 0;
        if (::read(master_, &byte, 1) != 1) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(byte);
        }
        ++count;
        if (mode_ == Mode::Silent) continue;
        // count includes every byte since start: writing 02 62 11 gets back 02, then 99.
        const unsigned char answer = mode_ == Mode::WrongSecondByte && count == 2 ? 0x99 : byte;
        if (::write(master_, &answer, 1) != 1) continue;
    }
}

void PtyPeer::Send(const std::vector<unsigned char>& bytes)
{
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write");
}

void PtyPeer::HangUp()
{
    // The thread stops polling within one slice; only then is the descriptor closed.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(master_);
    hungUp_ = true;
}

std::vector<unsigned char> PtyPeer::Received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

}
