#pragma once
// The values a command's inputs may take, read from where its messages put them: a
// field of n bytes holds 0 to 2^(8n)-1 and any other template token one byte. An input
// that only feeds functions or conditions (a link index, say) is not bounded here.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/iless.h"

namespace Zevra {

class ZevraMessageTemplate;
class ZevraPropertyList;

class ZevraInputRanges {
public:
    struct Range {
        long long low;
        long long high;
    };

    ZevraInputRanges() = default;
    // input: the command's input keys separated by white space.
    ZevraInputRanges(const std::string& input, const std::vector<std::shared_ptr<const ZevraMessageTemplate>>& steps);

    // Null for an input without a bound.
    const Range* Find(const std::string& name) const;
    // ArgumentOutOfRangeException for the first value of input that its range refuses:
    // a wrapped byte would otherwise reach the device as a different value.
    void Check(const std::string& command, const ZevraPropertyList& input) const;

private:
    std::map<std::string, Range, iless> ranges_;
};

}
