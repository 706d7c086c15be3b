#pragma once
// The check of the modem when the hub starts. A modem whose link table reads back
// empty has been factory-reset: the reset script tells the listeners (the bridge),
// the modem gets its responder link back, it rings, and the system reboots. Then, on
// either path, the hub's start-up script runs.
namespace Zevra {

class IZevraDevice;

class TrxStartupCheck {
public:
    // The modem's device, borrowed for the check.
    explicit TrxStartupCheck(IZevraDevice& modem) : modem_(modem) {}

    // Runs on the service loop thread before the loop starts; shell commands go
    // through the process command runner and their status is ignored, except for
    // the start-up script's, which is logged.
    void Run();
    // The modem's part alone, for a modem that is back after its port was lost: its
    // "Startup" command, then the factory-reset check; the hub's start-up script
    // has run already.
    void RunAfterReconnect();

private:
    // Only a table that was read completely counts as empty: after a failed read the
    // hub goes on as usual.
    bool FactoryReset();
    void RestoreAfterReset();

    IZevraDevice& modem_;
};

}
