/*
 * Binds a UDP socket to a loopback port the kernel chooses. A background thread then waits up to
 * 10 seconds for one datagram. It records the datagram's bytes, the sender's port and a count
 * under the mutex, and sends the fixed answer back unless that answer is empty. The accessors read
 * the same fields under the same mutex. The destructor shuts the socket down, joins the thread and
 * only then closes the descriptor.
 */
#include "tests/upnp/LoopbackResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackResponder::LoopbackResponder(std::string answer) : answer_(std::move(answer))
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname reads it back
    // so Port() reports the real one.
    socklen_t size = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The receive timeout bounds how long the destructor's join can wait when nothing is ever
    // sent.
    timeval wait{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    thread_ = std::thread([this] {
        char buffer[2048];
        sockaddr_in sender{};
        socklen_t senderSize = sizeof(sender);
        // A datagram longer than the 2048-byte buffer is cut to 2048 bytes.
        const ssize_t size = ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (size < 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
            received_.assign(buffer, static_cast<size_t>(size));
            senderPort_ = ntohs(sender.sin_port);
        }
        // The reply goes to the address recvfrom captured, so it reaches the searcher's own local
        // port.
        if (!answer_.empty())
            ::sendto(fd_, answer_.data(), answer_.size(), 0, reinterpret_cast<sockaddr*>(&sender), senderSize);
    });
}

LoopbackResponder::~LoopbackResponder()
{
    ::shutdown(fd_, SHUT_RDWR);
    // The thread is joined before the close, so it never reads from a descriptor number that has
    // already been released.
    thread_.join();
    ::close(fd_);
}

std::string LoopbackResponder::Received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int LoopbackResponder::SenderPort() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return senderPort_;
}

int LoopbackResponder::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}
