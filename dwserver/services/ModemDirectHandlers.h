#pragma once
// zevra/direct: the modem's received-bytes history (GET), and raw test frames sent
// to the modem (POST, for administrators only).
#include <ostream>

#include "common/iless.h"

namespace Zevra {
class IZevraDiagnostics;
}
class ReplyWriter;

class ModemDirectHandlers {
public:
    // Both borrowed from the Zevra service, which outlives the handlers.
    ModemDirectHandlers(Zevra::IZevraDiagnostics& diagnostics, const ReplyWriter& writer)
        : diagnostics_(diagnostics), writer_(writer)
    {
    }

    bool OnDirectGet(ParameterMap& parameters, std::ostream& output);
    bool OnDirectPost(ParameterMap& parameters, std::ostream& output);

private:
    Zevra::IZevraDiagnostics& diagnostics_;
    const ReplyWriter& writer_;
};
