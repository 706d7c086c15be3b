#include "dwserver/commands/ZevraCommandInstance.h"

#include "dwserver/commands/ZevraCommandQueue.h"

namespace Zevra {

bool ZevraCommandInstance::Complete() { return queue_.Complete(instance_); }

void ZevraCommandInstance::Wait()
{
    // Runs the whole link while waiting; between turns it sleeps until the serial
    // driver reports data, instead of spinning.
    for (;;) {
        queue_.Update();
        if (Complete()) return;
        queue_.WaitForData(CONSTANT_WaitSlice);
    }
}

}
