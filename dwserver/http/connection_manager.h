#pragma once
// Owns the live connections so that all of them can be closed at a stop.
#include <cstddef>
#include <set>

#include "dwserver/http/connection.h"

namespace http {
namespace server {

class connection_manager {
public:
    connection_manager(const connection_manager&) = delete;
    connection_manager& operator=(const connection_manager&) = delete;
    connection_manager() = default;

    void start(connection_ptr c);
    // Closes and forgets the connection; a connection already stopped is left alone.
    void stop(connection_ptr c);
    void stop_all();
    std::size_t size() const { return connections_.size(); }
    // Live connections from this client address.
    std::size_t count_from(const boost::asio::ip::address& address) const;

private:
    std::set<connection_ptr> connections_;  // used only on the server's I/O thread
};

}  // namespace server
}  // namespace http
