#include "dwserver/upnp/SsdpSearch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"

namespace Net {
namespace {
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

sockaddr_in Endpoint(uint32_t address, int port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_addr.s_addr = address;
    endpoint.sin_port = htons(static_cast<uint16_t>(port));
    return endpoint;
}

std::string Failure(const std::string& step) { return (boost::format("SSDP %s failed: %s") % step % std::strerror(errno)).str(); }
}

const char* const SsdpSearch::CONSTANT_Request =
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMan: \"ssdp:discover\"\r\nMX: 3\r\n"
    "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n";

SsdpSearch::SsdpSearch(std::string targetHost, int targetPort, std::chrono::milliseconds wait, int localPort)
    : targetHost_(std::move(targetHost)), targetPort_(targetPort), wait_(wait), localPort_(localPort)
{
}

std::string SsdpSearch::Search(const SenderFilter& accept) const
{
    in_addr target{};
    if (::inet_pton(AF_INET, targetHost_.c_str(), &target) != 1 || targetPort_ <= 0 || targetPort_ > 65535)
        throw NetworkException("The SSDP target is no IPv4 address and port: " + targetHost_ + ":" +
                               std::to_string(targetPort_));
    Socket socket;
    if (socket.fd() < 0) throw NetworkException(Failure("socket"));
    const int on = 1;
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0)
        throw NetworkException(Failure("broadcast option"));
    sockaddr_in local = Endpoint(htonl(INADDR_ANY), localPort_);
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        Log::Write(Log::Warning, Failure("bind to port " + std::to_string(localPort_)) + "; using any free port.");
        local = Endpoint(htonl(INADDR_ANY), 0);
        if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
            throw NetworkException(Failure("bind"));
    }
    const sockaddr_in remote = Endpoint(target.s_addr, targetPort_);
    const std::string request(CONSTANT_Request);
    if (::sendto(socket.fd(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&remote),
                 sizeof(remote)) < 0)
        throw NetworkException(Failure("send"));

    // Strangers on the network may answer too: only an accepted sender ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::string();
        pollfd waiting{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::string();
        char buffer[CONSTANT_ReceiveBuffer];
        sockaddr_in sender{};
        socklen_t senderSize = sizeof(sender);
        const ssize_t size =
            ::recvfrom(socket.fd(), buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (size < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED) continue;
            throw NetworkException(Failure("receive"));
        }
        char senderText[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sender.sin_addr, senderText, sizeof(senderText));
        if (accept && !accept(senderText)) {
            Log::Write(Log::Warning, std::string("Ignoring an SSDP answer from ") + senderText +
                                         ", which is not on a local network.");
            continue;
        }
        const std::string reply(buffer, static_cast<std::size_t>(size));
        return reply.substr(0, reply.find('\0'));
    }
}

}
