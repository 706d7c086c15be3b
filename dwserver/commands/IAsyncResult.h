#pragma once

namespace Zevra {

// The handle a caller keeps for a queued command.
class IAsyncResult {
public:
    virtual ~IAsyncResult() = default;
    // True once the command has left the queue (completed, failed or dropped).
    virtual bool Complete() = 0;
    // Returns once Complete(): on a fiber of the service loop by giving the loop back
    // meanwhile, elsewhere by running the modem link and the queue itself.
    virtual void Wait() = 0;
};

}
