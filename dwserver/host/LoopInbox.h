#pragma once
// What the service loop receives from other threads: one REST request at a time
// from the HTTP thread, and tasks posted by any thread. The loop waits on it between
// turns, so a request or a task wakes it at once.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "dwserver/host/Credentials.h"

struct Request {
    const std::string& method;
    const std::string& uri;
    const std::string& content;
    const Credentials& credentials;
    std::string contentType;  // filled in by the REST service
    std::ostream& output;     // the HTTP thread's reply body
    bool result = false;
    bool answered = false;
};

class LoopInbox {
public:
    // HTTP thread: posts the request and blocks until the loop has answered it. False
    // when the REST service did not take it, or when the inbox closed meanwhile.
    bool PostRequest(const std::string& method, const std::string& uri, const std::string& content,
                     const Credentials& credentials, std::string& contentType, std::ostream& output);

    // Any thread. Tasks posted after Close() are dropped.
    void PostTask(std::function<void()> task);

    // Service loop: runs the waiting request, if any, through process (under the
    // inbox lock, while the poster waits) and wakes the poster.
    void ServeRequest(const std::function<bool(Request&)>& process);

    // Service loop: runs the tasks posted so far, in order, outside the lock; a task
    // that throws is logged and the rest still run.
    void RunTasks();

    // Service loop: waits up to milliseconds, or less when work arrives.
    void Wait(long milliseconds);

    // Releases a waiting poster with a false result and refuses further work.
    void Close();

private:
    std::mutex mutex_;
    std::condition_variable answered_;  // the HTTP thread waits here for its answer
    std::condition_variable work_;      // the service loop waits here between turns
    Request* request_ = nullptr;        // guarded by mutex_
    std::deque<std::function<void()>> tasks_;  // guarded by mutex_
    bool closed_ = false;               // guarded by mutex_
};
