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

void connection_manager::stop_all()
{
    for (auto c : connections_) c->stop();
    connections_.clear();
}

}  // namespace server
}  // namespace http
