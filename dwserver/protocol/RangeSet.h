#pragma once
// The device categories a command or device type applies to: closed byte ranges
// such as "01 03-05 10-". An empty set contains every value.
#include <string>
#include <vector>

class RangeSet {
public:
    struct Range {
        int low;
        int high;
    };

    RangeSet() = default;
    explicit RangeSet(const std::string& text);

    bool InRange(int value) const;
    bool Empty() const { return ranges_.empty(); }
    const std::vector<Range>& Ranges() const { return ranges_; }

private:
    std::vector<Range> ranges_;
};
