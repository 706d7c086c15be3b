#pragma once
// Names throughout the hub (parameters, commands, properties, elements) are one key
// whatever their ASCII letter case.
#include <map>
#include <set>
#include <string>

struct iless {
    bool operator()(const std::string& a, const std::string& b) const;
};

bool iequals(const std::string& a, const std::string& b);

using ParameterMap = std::map<std::string, std::string, iless>;
using NameSet = std::set<std::string, iless>;
