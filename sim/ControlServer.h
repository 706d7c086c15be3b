#pragma once
// The control API over HTTP on a loopback port. Requests are parsed on the server's
// thread and answered on the line thread, which owns the simulator.
#include <chrono>
#include <string>

#include <boost/asio/io_context.hpp>

#include "dwserver/http/server.h"
#include "sim/ControlApi.h"
#include "sim/LineSession.h"

namespace trxsim {

class ControlServer : public http::server::server {
public:
    // A request the line thread has not answered within this time gets a 503.
    static constexpr std::chrono::seconds AnswerTimeout{5};

    // Binds 127.0.0.1 at port ("0": any free port); throws when it cannot. Like
    // every server of this kind it stops on SIGINT and SIGTERM.
    ControlServer(const std::string& port, boost::asio::io_context& line, ControlApi& api, LineSession& session);

    void handle_request(const http::server::request& req, http::server::reply& rep) override;

private:
    boost::asio::io_context& line_;
    ControlApi& api_;      // used on the line thread only
    LineSession& session_;  // used on the line thread only
};

}  // namespace trxsim
