#pragma once
// The notify target of a synchronous command: keeps the outputs of a command that
// completed and remembers one that failed, so the caller can tell the two apart.
#include "dwserver/commands/IZevraCommandResultNotify.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/protocol/ZevraPropertyListArray.h"

namespace Zevra {

class ZevraCommandTarget : public IZevraCommandResultNotify {
public:
    void OnCommandComplete(ZevraCommandResult& result) override;
    void OnCommandFailed(ZevraCommandResult& result) override;

    const ZevraPropertyList& Output() const { return output_; }
    const ZevraPropertyListArray& MessageOutput() const { return messageOutput_; }
    // True when the command failed on the line; its outputs are then empty.
    bool Failed() const { return failed_; }
    // True only after a completion: a command dropped with its device ends with
    // neither report.
    bool Completed() const { return completed_; }

private:
    ZevraPropertyList output_;
    ZevraPropertyListArray messageOutput_;
    bool failed_ = false;
    bool completed_ = false;
};

}
