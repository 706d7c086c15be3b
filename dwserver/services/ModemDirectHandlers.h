#pragma once
// zevra/direct: the modem's received-bytes history (GET), and raw test frames sent
// to the modem (POST, for administrators only).
#include <ostream>

#include "common/iless.h"

namespace Zevra {
class IZevraNetwork;
}
class ReplyWriter;

class ModemDirectHandlers {
public:
    // Both borrowed from the Zevra service, which outlives the handlers.
    ModemDirectHandlers(Zevra::IZevraNetwork& network, const ReplyWriter& writer) : network_(network), writer_(writer) {}

    bool OnDirectGet(ParameterMap& parameters, std::ostream& output);
    bool OnDirectPost(ParameterMap& parameters, std::ostream& output);

private:
    Zevra::IZevraNetwork& network_;
    const ReplyWriter& writer_;
};
