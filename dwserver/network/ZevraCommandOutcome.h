#pragma once
// What a caller that waited for a device command learns from it. A command that
// failed on the line (no acknowledgement, no answer, a refusal) or was dropped with
// its device has not completed, and its outputs are empty.
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/protocol/ZevraPropertyListArray.h"

namespace Zevra {

struct ZevraCommandOutcome {
    bool completed = false;
    ZevraPropertyList output;
    // One property list per recognised reply.
    ZevraPropertyListArray messageOutput;
};

}
