#include "dwserver/rules/RulesService.h"

#include "dwserver/host/ServiceFactories.h"

std::shared_ptr<IService> CreateRulesService(IServiceHost&) { return std::make_shared<RulesService>(); }
