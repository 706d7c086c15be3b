#pragma once
#include "common/iless.h"

// A functional area of dwserver, created and driven by the service host.
class IService {
public:
    virtual ~IService() = default;
    virtual void Close() = 0;
    // Keys of the services this one uses, blank-separated; documentation only.
    virtual const char* DependsOn() = 0;
    virtual void Initialize(ParameterMap& parameters) = 0;
    virtual const char* Key() = 0;
    // Called once the settings file has been loaded into every service.
    virtual void Loaded(ParameterMap& parameters) = 0;
};
