/*
 * Keeps the active faults in a vector, at most one per kind or, for Silent and Nak, one per kind
 * and device. Each fault counts its occurrences down as they are taken. Names map both ways
 * through a small table.
 */
#include "sim/FaultPlan.h"

namespace trxsim {

namespace {
struct KindName {
    FaultKind kind;
    const char* name;
};
const KindName names[] = {
    {FaultKind::Refuse, "refuse"},         {FaultKind::Busy, "busy"},     {FaultKind::DropEcho, "drop-echo"},
    {FaultKind::DropStatus, "drop-status"}, {FaultKind::Garbage, "garbage"}, {FaultKind::Split, "split"},
    {FaultKind::Silent, "silent"},         {FaultKind::Nak, "nak"},
};
}

bool FaultPlan::ParseKind(const std::string& name, FaultKind& kind)
{
    for (const KindName& entry : names)
        if (name == entry.name) {
            kind = entry.kind;
            return true;
        }
    return false;
}

const char* FaultPlan::Name(FaultKind kind)
{
    for (const KindName& entry : names)
        if (entry.kind == kind) return entry.name;
    // Reached only for a kind missing from the table.
    return "?";
}

bool FaultPlan::ConcernsDevice(FaultKind kind) { return kind == FaultKind::Silent || kind == FaultKind::Nak; }

void FaultPlan::Add(const Fault& fault)
{
    for (Fault& existing : faults_)
        if (existing.kind == fault.kind && (!ConcernsDevice(fault.kind) || existing.device == fault.device)) {
            existing = fault;
            return;
        }
    faults_.push_back(fault);
}

bool FaultPlan::Take(FaultKind kind, Fault* out) { return TakeMatching(kind, nullptr, out); }

bool FaultPlan::TakeFor(FaultKind kind, DeviceAddress device, Fault* out) { return TakeMatching(kind, &device, out); }

bool FaultPlan::TakeMatching(FaultKind kind, const DeviceAddress* device, Fault* out)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        // Take passes no device, so it matches a device fault for any device; the first match in
        // insertion order is used.
        if (it->kind != kind || (device && it->device != *device)) continue;
        // Copied before the decrement, so out holds the count including this use.
        if (out) *out = *it;
        // A fault added with a remaining count of 0 or less is still taken once, then removed.
        if (--it->remaining <= 0) faults_.erase(it);
        return true;
    }
    return false;
}

}  // namespace trxsim
