/*
 * Passes work from other threads to the service loop under one mutex. A REST request lives on the
 * posting thread's stack and is served in place, while tasks queue and run in order. work_ wakes
 * the loop, and answered_ releases the poster.
 */
#include "dwserver/host/LoopInbox.h"

#include <chrono>
#include <exception>

#include "common/Exception.h"
#include "common/Log.h"

bool LoopInbox::PostRequest(const std::string& method, const std::string& uri, const std::string& content,
                            const Credentials& credentials, std::string& contentType, std::ostream& output)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return false;
    Request request{method, uri, content, credentials, contentType, output};
    // The loop reaches the request only through this pointer, which is valid only while this call
    // waits.
    request_ = &request;
    work_.notify_all();
    // Close also ends this wait, so a request left unanswered by a closing inbox returns false.
    answered_.wait(lock, [&] { return request.answered || closed_; });
    request_ = nullptr;
    contentType = request.contentType;
    return request.answered && request.result;
}

void LoopInbox::PostTask(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
    work_.notify_all();
}

void LoopInbox::ServeRequest(const std::function<bool(Request&)>& process)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing happens when no request waits or it was already served, so a second call in the same
    // turn does nothing.
    if (!request_ || request_->answered) return;
    try {
        request_->result = process(*request_);
    } catch (...) {
        // A throwing process still marks the request answered, so the poster wakes and sees a
        // false result.
        request_->answered = true;
        answered_.notify_all();
        throw;
    }
    request_->answered = true;
    answered_.notify_all();
}

void LoopInbox::RunTasks()
{
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping out the queue lets tasks post more tasks without deadlock; those run on the
        // next call.
        tasks.swap(tasks_);
    }
    // One failing task (a rule's action, say) must not cost the others their turn.
    for (auto& task : tasks) {
        try {
            task();
        } catch (const Exception& e) {
            Log::Write(Log::Error, "ERROR: " + e.Message());
        } catch (const std::exception& e) {
            Log::Write(Log::Error, std::string("ERROR: ") + e.what());
        }
    }
}

void LoopInbox::Wait(long milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                   [&] { return closed_ || !tasks_.empty() || (request_ && !request_->answered); });
}

void LoopInbox::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    tasks_.clear();
    answered_.notify_all();
    work_.notify_all();
}
