#include "dwserver/commands/ZevraCommandInstance.h"

#include "common/fiber/FiberScheduler.h"
#include "dwserver/commands/ZevraCommandQueue.h"

namespace Zevra {

bool ZevraCommandInstance::Complete() { return queue_.Complete(instance_); }

void ZevraCommandInstance::Wait()
{
    // On the service loop the caller's fiber gives the loop back until the command
    // has ended; the loop's turns run the link meanwhile.
    if (FiberScheduler::WaitUntil([this] { return Complete(); })) return;
    // Elsewhere (a test, a tool) the caller runs the whole link itself; between turns
    // it sleeps until the serial driver reports data, instead of spinning.
    for (;;) {
        queue_.Update();
        if (Complete()) return;
        queue_.WaitForData(CONSTANT_WaitSlice);
    }
}

}
