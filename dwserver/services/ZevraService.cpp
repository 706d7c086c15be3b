#include "dwserver/host/PlaceholderService.h"
#include "dwserver/host/ServiceFactories.h"

// Placeholder until the device network exists: it registers nothing and opens no modem.
std::shared_ptr<IService> CreateZevraService(IServiceHost&)
{
    return std::make_shared<PlaceholderService>("Zevra", "Rest Rules");
}
