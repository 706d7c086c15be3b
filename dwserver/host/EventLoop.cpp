#include "dwserver/host/EventLoop.h"

#include <boost/asio/post.hpp>

EventLoop::EventLoop() : work_(boost::asio::make_work_guard(context_)), timer_(context_) {}

void EventLoop::Post(std::function<void()> handler)
{
    if (closed_) return;
    boost::asio::post(context_, [this, handler = std::move(handler)] {
        if (!closed_) handler();
    });
}

bool EventLoop::RunOne()
{
    if (closed_) return false;
    context_.run_one();
    return !closed_;
}

void EventLoop::WakeAt(TimePoint when)
{
    // Re-arming cancels the pending wait, and its cancellation is an event too: a
    // wake-up already due earlier stays (its turn asks again), so only an earlier
    // time costs a turn.
    if (when >= armed_) return;
    armed_ = when;
    timer_.expires_at(when);
    // The wake-up is the event itself: the loop's turn after it does the work.
    timer_.async_wait([this](const boost::system::error_code& error) {
        if (error != boost::asio::error::operation_aborted) armed_ = TimePoint::max();
    });
}

void EventLoop::Close()
{
    closed_ = true;
    work_.reset();
    boost::asio::post(context_, [] {});
}
