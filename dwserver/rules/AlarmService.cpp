#include "dwserver/host/PlaceholderService.h"
#include "dwserver/host/ServiceFactories.h"

// Placeholder until the alarm worker exists: it registers nothing.
std::shared_ptr<IService> CreateAlarmService(IServiceHost&)
{
    return std::make_shared<PlaceholderService>("Alarm", nullptr);
}
