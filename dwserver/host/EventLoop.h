#pragma once
// The one event source of the service loop: REST requests, posted tasks, serial
// data and the timer all arrive as handlers of one io_context, so the loop sleeps
// until something happens and never polls.
#include <atomic>
#include <chrono>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

class EventLoop {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Any thread. Handlers posted after Close() are dropped.
    void Post(std::function<void()> handler);
    // Loop thread: waits for the next event and runs its handler; false once closed.
    bool RunOne();
    // Loop thread: a wake-up no later than that time (TimePoint::max(): none asked);
    // an earlier one already set stays.
    void WakeAt(TimePoint when);
    // Any thread: wakes the loop and refuses further handlers.
    void Close();
    bool Closed() const { return closed_; }

private:
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::asio::steady_timer timer_;  // loop thread only
    TimePoint armed_ = TimePoint::max();  // loop thread only: when timer_ fires
    std::atomic<bool> closed_{false};
};
