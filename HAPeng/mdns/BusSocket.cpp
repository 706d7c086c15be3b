#include "HAPeng/mdns/BusSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace hapmdns {

namespace {
int millisecondsUntil(BusSocket::Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - BusSocket::Clock::now());
    return left.count() <= 0 ? 0 : int(left.count() + 1);
}

int connectTo(const BusEndpoint& endpoint, std::chrono::milliseconds timeout, std::string& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = endpoint.abstract ? 1 : 0;
    // A path needs room for its nul; an abstract name starts after one.
    if (endpoint.path.size() + 1 > sizeof(address.sun_path)) {
        error = "socket path too long: " + endpoint.path;
        return -1;
    }
    std::memcpy(address.sun_path + offset, endpoint.path.data(), endpoint.path.size());
    const socklen_t length =
        socklen_t(offsetof(sockaddr_un, sun_path) + offset + endpoint.path.size() + (endpoint.abstract ? 0 : 1));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // A bus whose backlog is full would block connect(): bound it like any other wait.
    timeval limit{};
    limit.tv_sec = time_t(timeout.count() / 1000);
    limit.tv_usec = suseconds_t(timeout.count() % 1000 * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        error = (endpoint.abstract ? "@" : "") + endpoint.path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}
}  // namespace

bool BusSocket::connect(const std::vector<BusEndpoint>& endpoints, std::chrono::milliseconds timeout,
                        std::string& error)
{
    close();
    error = "no bus address";
    for (const BusEndpoint& endpoint : endpoints) {
        fd_ = connectTo(endpoint, timeout, error);
        if (fd_ >= 0)
            return true;
    }
    return false;
}

bool BusSocket::send(const std::string& bytes, Clock::time_point deadline)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            const int timeout = millisecondsUntil(deadline);
            if (timeout == 0 || ::poll(&p, 1, timeout) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

BusSocket::Read BusSocket::receive(std::string& buffer, Clock::time_point deadline)
{
    for (;;) {
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n > 0) {
            buffer.append(chunk, size_t(n));
            return Read::Data;
        }
        if (n == 0)
            return Read::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Read::Closed;
        pollfd p{fd_, POLLIN, 0};
        const int timeout = millisecondsUntil(deadline);
        if (timeout == 0)
            return Read::TimedOut;
        const int ready = ::poll(&p, 1, timeout);
        if (ready == 0)
            return Read::TimedOut;
        if (ready < 0 && errno != EINTR)
            return Read::Closed;
    }
}

void BusSocket::shutdown()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void BusSocket::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

}  // namespace hapmdns
