/*
 * Posts jobs to the host through a shared state that Close detaches under its mutex, and jobs
 * posted after that are dropped. The function from AsPost shares that state, so Close reaches it
 * too.
 */
#include "dwserver/host/LoopPoster.h"

#include "dwserver/host/IServiceHost.h"

namespace {
template <typename State>
void PostTo(State& state, std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.host) state.host->PostTask(std::move(job));
}
}

LoopPoster::LoopPoster(IServiceHost& host) : state_(std::make_shared<State>())
{
    state_->host = &host;
}

void LoopPoster::Post(std::function<void()> job) const { PostTo(*state_, std::move(job)); }

void LoopPoster::Close()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->host = nullptr;
}

BlockingCall::Post LoopPoster::AsPost() const
{
    return [state = state_](std::function<void()> job) { PostTo(*state, std::move(job)); };
}
