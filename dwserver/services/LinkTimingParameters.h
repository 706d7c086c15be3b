#pragma once
// The modem link's timings from the host parameters of the same names (for example
// -MessageTimeout:2000); an absent parameter keeps the default.
#include "dwserver/host/IService.h"
#include "dwserver/modem/LinkTimings.h"

// ArgumentException for a value that is no whole number in its range.
Zevra::LinkTimings LinkTimingsFromParameters(const ParameterMap& parameters);
