#include "dwserver/host/PlaceholderService.h"
#include "dwserver/host/ServiceFactories.h"

// Placeholder until the administration service exists: it registers nothing.
std::shared_ptr<IService> CreateRootService(IServiceHost&)
{
    return std::make_shared<PlaceholderService>("Root", "");
}
