#pragma once
// The caller's handle of one queued command: its instance number and the queue.
#include "dwserver/commands/IAsyncResult.h"

namespace Zevra {

class ZevraCommandQueue;

class ZevraCommandInstance : public IAsyncResult {
public:
    // How long one wait for modem data lasts before the queue is run again, so that
    // time-outs are still noticed while the line is quiet.
    static constexpr int CONSTANT_WaitSlice = 5;

    // The queue outlives every handle.
    ZevraCommandInstance(ZevraCommandQueue& queue, int instance) : queue_(queue), instance_(instance) {}

    bool Complete() override;
    void Wait() override;
    int Instance() const { return instance_; }

private:
    ZevraCommandQueue& queue_;
    int instance_;
};

}
