#pragma once
// What the alarm tests share: a log that other threads may write while the test
// reads it, a stand-in for the service loop that collects posted tasks, a clock
// that can hold the alarm worker at its next reading, and a recording client.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/host/IAlarmService.h"
#include "dwserver/host/IServiceHost.h"

// Collects the log lines written while it lives, from any thread.
class SharedLog {
public:
    SharedLog()
    {
        Log::timestamp = false;  // before any worker runs: the flag is not locked
        Log::SetConsoleStream(&stream_);
    }
    ~SharedLog() { Log::SetConsoleStream(&std::clog); }

    std::string Text() const
    {
        std::lock_guard<std::mutex> lock(buffer_.mutex);
        return buffer_.text;
    }
    int Count(const std::string& part) const
    {
        const std::string text = Text();
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
        return count;
    }
    bool Contains(const std::string& part) const { return Count(part) > 0; }
    // Waits (a second at most) until `part` was written `times` times.
    bool WaitFor(const std::string& part, int times = 1) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (Count(part) < times) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    struct Buffer : std::streambuf {
        mutable std::mutex mutex;
        std::string text;
        int_type overflow(int_type c) override
        {
            if (c == traits_type::eof()) return traits_type::not_eof(c);
            std::lock_guard<std::mutex> lock(mutex);
            text += static_cast<char>(c);
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            text.append(s, static_cast<size_t>(n));
            return n;
        }
    };
    Buffer buffer_;
    std::ostream stream_{&buffer_};
};

// The service loop as the alarm service sees it: posted tasks wait here until the
// test runs them on its own thread.
class TaskSink : public IServiceHost {
public:
    void PostTask(std::function<void()> task) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        posted_.notify_all();
    }
    // Waits (a second at most) until `count` tasks are pending.
    bool WaitForTasks(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return posted_.wait_for(lock, std::chrono::seconds(1), [&] { return tasks_.size() >= count; });
    }
    size_t Pending()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return tasks_.size();
    }
    // Runs every pending task, in order, on the calling thread; returns how many ran.
    size_t RunPending()
    {
        size_t ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (tasks_.empty()) return ran;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++ran;
        }
    }
    // Waits for `count` tasks and runs them all.
    size_t RunTasks(size_t count)
    {
        WaitForTasks(count);
        return RunPending();
    }

    ServiceHostExitCode ExitCode() override { return -1; }
    void ExitCode(ServiceHostExitCode) override {}
    std::shared_ptr<IService> GetService(const std::string& key) override { throw KeyNotFoundException(key); }
    void GetVersionInfo(VersionInfo&) override {}
    void SaveSettings() override {}

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

// A manual clock that, once armed, holds the first reading taken by another thread
// than the arming one until released: it stops the alarm worker at an exact point.
class GateClock : public ManualClock {
public:
    using ManualClock::ManualClock;

    void Arm()
    {
        std::lock_guard<std::mutex> lock(gate_);
        armed_ = true;
        held_ = false;
        owner_ = std::this_thread::get_id();
    }
    // Waits (a second at most) until a reading is held.
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(gate_);
        return changed_.wait_for(lock, std::chrono::seconds(1), [&] { return held_; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(gate_);
        armed_ = false;
        changed_.notify_all();
    }
    boost::posix_time::ptime Now() override
    {
        {
            std::unique_lock<std::mutex> lock(gate_);
            if (armed_ && !held_ && std::this_thread::get_id() != owner_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !armed_; });
            }
        }
        return ManualClock::Now();
    }

private:
    std::mutex gate_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    std::thread::id owner_;
};

// Records its alarms; runs only on the test thread (the sink's loop).
class RecordingClient : public IAlarmClient {
public:
    explicit RecordingClient(std::string name) : name_(std::move(name)) {}
    std::string GetAlarmName(const DateTime& time) override
    {
        return time.IsZero() ? name_ : name_ + " at " + time.ToString("%H:%M:%S");
    }
    void OnAlarm(const DateTime& time) override
    {
        calls.push_back(time);
        if (onAlarm) onAlarm(time);
    }

    std::vector<DateTime> calls;
    std::function<void(const DateTime&)> onAlarm;

private:
    std::string name_;
};
