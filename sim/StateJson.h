#pragma once
// The JSON views of the house that the control API returns.
#include "common/json/json.h"
#include "sim/FaultPlan.h"
#include "sim/House.h"
#include "sim/Linking.h"

namespace trxsim {

class StateJson {
public:
    // {"modem": {...}, "devices": [...]}
    static json_object_ptr HouseView(const House& house, const Linking& linking);
    static json_object_ptr DeviceView(const SimDevice& device);
    static json_object_ptr ModemView(const SimModem& modem, const Linking& linking);
    // The records up to the end of the table, free ones included.
    static json_array_ptr LinksView(const LinkMemory& memory);
    // {"faults": [...]}
    static json_object_ptr FaultsView(const FaultPlan& faults);
};

}  // namespace trxsim
