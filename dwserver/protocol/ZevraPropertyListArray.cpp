/*
 * Keeps a sequence of property lists with bounds-checked indexing, growing one empty list at a
 * time through Next.
 */
#include "dwserver/protocol/ZevraPropertyListArray.h"

#include "common/Exception.h"

namespace Zevra {

ZevraPropertyList& ZevraPropertyListArray::operator[](int index)
{
    // A negative or too-large index throws instead of reading outside the sequence.
    if (index < 0 || index >= Count()) throw ArgumentOutOfRangeException("index");
    return lists_[index];
}

const ZevraPropertyList& ZevraPropertyListArray::operator[](int index) const
{
    if (index < 0 || index >= Count()) throw ArgumentOutOfRangeException("index");
    return lists_[index];
}

void ZevraPropertyListArray::CopyFrom(const ZevraPropertyListArray& other)
{
    // Replaces every list with copies of other's, except when other is this array.
    if (&other == this) return;
    lists_ = other.lists_;
}

ZevraPropertyList& ZevraPropertyListArray::Next()
{
    // Appends an empty list and returns it for filling in.
    lists_.emplace_back();
    return lists_.back();
}

const ZevraPropertyListArray& ZevraPropertyListArray::Null()
{
    static const ZevraPropertyListArray nullPropertyArray;
    return nullPropertyArray;
}

}
