#include "dwserver/host/PlaceholderService.h"
#include "dwserver/host/ServiceFactories.h"

// Placeholder until the console exists: it registers nothing.
std::shared_ptr<IService> CreateConsoleService(IServiceHost&)
{
    return std::make_shared<PlaceholderService>("Console", "Zevra Rest");
}
