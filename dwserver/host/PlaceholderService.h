#pragma once
// Stands in for a service whose subsystem is not built yet, so the host still
// creates, initialises and closes all seven in their fixed order.
#include "dwserver/host/IService.h"

class PlaceholderService : public IService {
public:
    PlaceholderService(const char* key, const char* dependsOn) : key_(key), dependsOn_(dependsOn) {}
    void Close() override {}
    const char* DependsOn() override { return dependsOn_; }
    void Initialize(ParameterMap&) override {}
    const char* Key() override { return key_; }
    void Loaded(ParameterMap&) override {}

private:
    const char* key_;
    const char* dependsOn_;
};
