#pragma once
// Finds the required names (RequiredNames) that a loaded definition lacks or
// defines as the wrong kind.
#include <string>
#include <vector>

#include "common/iless.h"
#include "dwserver/protocol/defcheck/RequiredNames.h"

namespace Zevra {

class ZevraConfig;

class RequiredNameChecker {
public:
    explicit RequiredNameChecker(const ZevraConfig& config);

    // One line per problem: "MISSING: ..." or "WRONG KIND: ...".
    std::vector<std::string> Check() const;

private:
    bool Defines(const std::string& name, RequiredName::Kind kind) const;
    void CollectPropertyNames();

    const ZevraConfig& config_;
    NameSet properties_;  // every property name the definition produces or consumes
};

}
