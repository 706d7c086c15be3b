#pragma once
// Faults asked for through the control API, each good for a number of occurrences.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/Bytes.h"
#include "sim/DeviceAddress.h"

namespace trxsim {

enum class FaultKind {
    Refuse,      // the modem refuses the next frames: echo, then 15; nothing is done
    Busy,        // 15 in place of the echo; the rest of the frame is ignored
    DropEcho,    // the echo of a frame's last byte is lost on the way to the hub
    DropStatus,  // the status byte after an echo is lost
    Garbage,     // noise bytes before the next modem messages
    Split,       // the next modem messages arrive in two parts with a pause between
    Silent,      // a device neither acts on nor answers the next direct messages to it
    Nak          // a device answers the next direct commands with a NAK
};

struct Fault {
    explicit Fault(FaultKind kind = FaultKind::Refuse, int remaining = 1, DeviceAddress device = DeviceAddress())
        : kind(kind), remaining(remaining), device(device)
    {
    }

    FaultKind kind;
    int remaining;
    DeviceAddress device;           // Silent, Nak
    std::uint8_t code = 0xFB;       // Nak: the error code in Cmd2
    int pauseMilliseconds = 1;      // Split
    Bytes noise{0x11, 0x22};        // Garbage
};

class FaultPlan {
public:
    static bool ParseKind(const std::string& name, FaultKind& kind);
    static const char* Name(FaultKind kind);
    static bool ConcernsDevice(FaultKind kind);

    // Replaces a fault of the same kind (and device, for device faults).
    void Add(const Fault& fault);
    void Clear() { faults_.clear(); }
    const std::vector<Fault>& Active() const { return faults_; }

    // Uses one occurrence of the fault, if one is planned; out receives a copy.
    bool Take(FaultKind kind, Fault* out = nullptr);
    bool TakeFor(FaultKind kind, DeviceAddress device, Fault* out = nullptr);

private:
    bool TakeMatching(FaultKind kind, const DeviceAddress* device, Fault* out);

    std::vector<Fault> faults_;
};

}  // namespace trxsim
