#pragma once
// The HTTP server thread of dwserver, owned by main. Builds the AppServer from the
// host parameters "ServerAddress" (empty: "0.0.0.0") and "ServerPort" (empty: "80",
// "0": any free port) and serves until stopped. A server that cannot start ends the
// process in order: the error is logged and the host's exit code becomes 255.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "dwserver/http/server.h"

class AppServer;
class ServiceHost;

class AppServerThread {
public:
    // The host is borrowed and must outlive the thread.
    explicit AppServerThread(ServiceHost& host,
                             const http::server::server_options& options = http::server::server_options());
    // Stops and joins a thread still running.
    ~AppServerThread();
    AppServerThread(const AppServerThread&) = delete;
    AppServerThread& operator=(const AppServerThread&) = delete;

    // Starts the thread and returns once the server listens or has failed.
    void Start();
    // Stops the running server; from any thread, at any time. A REST request still
    // in the service loop is dropped with its connection. After a signal stopped the
    // server, this releases it: the loop may answer requests until then.
    void Stop();
    void Join();

    // The port the server listens on; empty unless it is listening.
    std::string Port() const;
    // The signal that stopped the server (SIGINT, SIGTERM, SIGQUIT), or 0.
    int StopSignal() const { return stopSignal_; }

private:
    void Run();  // the thread's body
    void Serve();
    // Makes the server reachable for Stop() and Port(), or withdraws it (null).
    void Publish(AppServer* server);

    ServiceHost& host_;
    const http::server::server_options options_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable started_;  // Start waits here for the server to come up
    std::condition_variable released_; // a server stopped by a signal waits here for Stop
    bool stopped_ = false;             // guarded by mutex_: Stop was called
    bool starting_ = false;            // guarded by mutex_
    AppServer* server_ = nullptr;      // guarded by mutex_; lives on the HTTP thread
    std::string port_;                 // guarded by mutex_
    std::atomic<int> stopSignal_{0};
};
