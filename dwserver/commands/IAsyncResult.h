#pragma once

namespace Zevra {

// The handle a caller keeps for a queued command.
class IAsyncResult {
public:
    virtual ~IAsyncResult() = default;
    // True once the command has left the queue (completed, failed or dropped).
    virtual bool Complete() = 0;
    // Keeps the modem link and the queue running until Complete().
    virtual void Wait() = 0;
};

}
