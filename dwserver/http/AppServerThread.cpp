#include "dwserver/http/AppServerThread.h"

#include <pthread.h>

#include <exception>

#include <boost/format.hpp>

#include "common/ErrorText.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/host/ServiceHost.h"
#include "dwserver/http/AppServer.h"

namespace {
const char* const ContentRoot = "wwwroot";

std::string OrDefault(const std::string& value, const char* fallback) { return value.empty() ? fallback : value; }
}

AppServerThread::AppServerThread(ServiceHost& host, const http::server::server_options& options)
    : host_(host), options_(options)
{
}

AppServerThread::~AppServerThread()
{
    Stop();
    Join();
}

void AppServerThread::Start()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (thread_.joinable()) return;
    starting_ = true;
    thread_ = std::thread([this] { Run(); });
    started_.wait(lock, [this] { return !starting_; });
}

void AppServerThread::Stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    released_.notify_all();
    if (server_) server_->Stop();
}

void AppServerThread::Join()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::string AppServerThread::Port() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

void AppServerThread::Publish(AppServer* server)
{
    std::lock_guard<std::mutex> lock(mutex_);
    server_ = server;
    port_ = server ? server->Port() : std::string();
    starting_ = false;
    started_.notify_all();
}

void AppServerThread::Run()
{
    pthread_setname_np(pthread_self(), "dwserver-http");
    try {
        Serve();
    } catch (const HttpServerException& e) {
        Log::Write(Log::Error, e.Message());
        host_.ExitCode(255);
    } catch (...) {
        Log::Write(Log::Error, "FATAL ERROR: " + CurrentErrorText("General exception."));
        host_.ExitCode(255);
    }
    Publish(nullptr);  // releases a Start() still waiting when the server never came up
}

void AppServerThread::Serve()
{
    const std::string address = OrDefault(host_.Params("ServerAddress"), "0.0.0.0");
    const std::string port = OrDefault(host_.Params("ServerPort"), "80");
    AppServer server(host_, host_, address, port, ContentRoot, options_);

    Log::Write(Log::Server, (boost::format("dwserver listening on %s:%s") % server.Address() % server.Port()).str());

    // Withdrawn before the server goes, so Stop() never reaches a destroyed server.
    struct Publication {
        AppServerThread& owner;
        Publication(AppServerThread& owner, AppServer& server) : owner(owner) { owner.Publish(&server); }
        ~Publication() { owner.Publish(nullptr); }
    } publication(*this, server);
    server.Run();

    // A signal stops the whole hub in order: the loop ends, the services close.
    stopSignal_ = server.stop_signal();
    if (stopSignal_ != 0) {
        Log::Write((boost::format("Signal %d received, stopping...") % stopSignal_).str());
        if (host_.ExitCode() == -1) host_.ExitCode(0);
        // Requests still in the loop are answered into this server while the services
        // close: it stays until the host has closed and says so.
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait(lock, [this] { return stopped_; });
    }
}
