#include "dwserver/services/NumberParameters.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "dwserver/http/Javascript.h"
#include "dwserver/services/DeviceParameters.h"

int NumberParameters::Read(const ParameterMap& parameters, const std::string& name)
{
    return Javascript::ParseNumber(DeviceParameters::Param(parameters, name));
}

int NumberParameters::Read(const ParameterMap& parameters, const std::string& name, int low, int high)
{
    const int value = Read(parameters, name);
    if (value < low || value > high)
        throw ArgumentOutOfRangeException(
            "", (boost::format("Value %d of parameter '%s' is outside %d to %d.") % value % name % low % high).str());
    return value;
}
