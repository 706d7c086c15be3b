#pragma once
// The view of the Zevra service that the entry point and the console take: the
// device network it owns. The network lives as long as the service.
namespace Zevra {
class IZevraNetwork;
}

class IZevraService {
public:
    virtual ~IZevraService() = default;
    virtual Zevra::IZevraNetwork& ZevraNetwork() = 0;
};
