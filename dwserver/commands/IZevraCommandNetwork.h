#pragma once
// The modem link as its parts reach each other: the messenger's view plus the
// messenger, the command queue and the command processor themselves. The modem's
// command layer implements it and owns all three; each holds a reference back to it.
#include "dwserver/commands/ZevraCommandProcessor.h"
#include "dwserver/modem/IZevraMessengerNetwork.h"

namespace Zevra {

class ZevraCommandQueue;
class ZevraMessenger;

class IZevraCommandNetwork : public IZevraMessengerNetwork {
public:
    ZevraCommandProcessor& CommandProcessor() override = 0;
    virtual ZevraMessenger& Messenger() = 0;
    virtual ZevraCommandQueue& CommandQueue() = 0;
};

}
