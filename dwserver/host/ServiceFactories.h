#pragma once
// The factories of dwserver's seven services; each lives with its service's folder.
#include <memory>
#include <vector>

#include "dwserver/host/ServiceHost.h"

std::shared_ptr<IService> CreateAlarmService(IServiceHost& host);    // dwserver/rules
std::shared_ptr<IService> CreateRestService(IServiceHost& host);     // dwserver/http
std::shared_ptr<IService> CreateRootService(IServiceHost& host);     // dwserver/services
std::shared_ptr<IService> CreateAuthService(IServiceHost& host);     // dwserver/http
std::shared_ptr<IService> CreateZevraService(IServiceHost& host);    // dwserver/services
std::shared_ptr<IService> CreateRulesService(IServiceHost& host);    // dwserver/rules
std::shared_ptr<IService> CreateConsoleService(IServiceHost& host);  // dwserver/services

// The fixed creation order: Alarm, Rest, Root, Auth, Zevra, Rules, Console.
inline std::vector<ServiceFactory> DwserverServiceFactories()
{
    return {CreateAlarmService, CreateRestService, CreateRootService, CreateAuthService,
            CreateZevraService, CreateRulesService, CreateConsoleService};
}
