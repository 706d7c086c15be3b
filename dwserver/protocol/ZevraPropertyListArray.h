#pragma once
// The property lists of a multi-reply command, one per reply, in arrival order.
#include <vector>

#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

class ZevraPropertyListArray {
public:
    int Count() const { return static_cast<int>(lists_.size()); }
    ZevraPropertyList& operator[](int index);
    const ZevraPropertyList& operator[](int index) const;
    void Clear() { lists_.clear(); }
    void CopyFrom(const ZevraPropertyListArray& other);
    // Appends an empty list and returns it.
    ZevraPropertyList& Next();

    static const ZevraPropertyListArray& Null();

private:
    std::vector<ZevraPropertyList> lists_;
};

}
