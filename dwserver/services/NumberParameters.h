#pragma once
// Numbers of REST parameters, bounded by what they end up in (a byte of a link record
// or a device identity, a listener's capacity): a value out of range is refused, never
// cut down to a different value.
#include <string>

#include "common/iless.h"

class NumberParameters {
public:
    // Javascript::ParseNumber of the parameter: FormatException when it is no number.
    static int Read(const ParameterMap& parameters, const std::string& name);
    // The same, and ArgumentOutOfRangeException outside low to high.
    static int Read(const ParameterMap& parameters, const std::string& name, int low, int high);
    static int Byte(const ParameterMap& parameters, const std::string& name) { return Read(parameters, name, 0, 255); }
};
