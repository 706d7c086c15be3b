#include "dwserver/http/connection_manager.h"

namespace http {
namespace server {

void connection_manager::start(connection_ptr c)
{
    connections_.insert(c);
    c->start();
}

void connection_manager::stop(connection_ptr c)
{
    if (connections_.erase(c) > 0) c->stop();
}

std::size_t connection_manager::count_from(const boost::asio::ip::address& address) const
{
    // A walk over at most the connection cap, once per accept: cheaper to keep
    // right than a second count.
    std::size_t count = 0;
    for (const auto& c : connections_)
        if (c->remote_address() == address) ++count;
    return count;
}

void connection_manager::stop_all()
{
    for (auto c : connections_) c->stop();
    connections_.clear();
}

}  // namespace server
}  // namespace http
