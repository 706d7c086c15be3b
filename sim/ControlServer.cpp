/*
 * Serves the control API over HTTP. Each request target is split into a path and parameters on the
 * server thread. The call to ControlApi::Handle is then posted to the line io_context, and the
 * server thread waits on a future until the reply arrives or AnswerTimeout passes. The promise is
 * held by a shared_ptr, so the posted task can still fill it after a timed-out request has already
 * been answered with 503. Every reply goes out as JSON with a trailing newline.
 */
#include "sim/ControlServer.h"

#include <future>
#include <memory>

#include <boost/asio/post.hpp>

#include "common/Exception.h"
#include "common/json/json.h"
#include "dwserver/http/QueryStringParser.h"
#include "dwserver/http/reply.h"
#include "dwserver/http/request.h"

namespace trxsim {

namespace {
// Replaces any headers already on the reply; Content-Length counts the added newline.
void Answer(http::server::reply& rep, int status, const std::string& body)
{
    rep.status = static_cast<http::server::reply::status_type>(status);
    rep.content = body + "\n";
    rep.headers.clear();
    rep.headers.push_back({"Content-Length", std::to_string(rep.content.size())});
    rep.headers.push_back({"Content-Type", "application/json"});
}

std::string ErrorBody(const std::string& reason)
{
    json_object_node object;
    object.set_string("error", reason);
    return json_save(object, false);
}
}

ControlServer::ControlServer(const std::string& port, boost::asio::io_context& line, ControlApi& api,
                             LineSession& session)
    : http::server::server("127.0.0.1", port, std::string()), line_(line), api_(api), session_(session)
{
}

void ControlServer::handle_request(const http::server::request& req, http::server::reply& rep)
{
    std::string path;
    ParameterMap parameters;
    try {
        Net::QueryStringParser::Parse(req.uri, path, parameters);
    } catch (const Exception& e) {
        Answer(rep, 400, ErrorBody("malformed request target: " + e.Message()));
        return;
    }

    auto answer = std::make_shared<std::promise<ControlReply>>();
    std::future<ControlReply> future = answer->get_future();
    // The lambda captures copies of the method, path and parameters, so it does not refer to req
    // once handle_request has returned.
    boost::asio::post(line_, [this, answer, method = req.method, path, parameters] {
        try {
            answer->set_value(api_.Handle(method, path, parameters));
        } catch (...) {
            answer->set_value(ControlReply{500, ErrorBody("internal error")});
        }
        // Runs once the reply has been set, whether Handle returned or threw.
        session_.Kick();
    });
    if (future.wait_for(AnswerTimeout) != std::future_status::ready) {
        Answer(rep, 503, ErrorBody("the simulator did not answer in time"));
        return;
    }
    const ControlReply reply = future.get();
    Answer(rep, reply.status, reply.body);
}

}  // namespace trxsim
