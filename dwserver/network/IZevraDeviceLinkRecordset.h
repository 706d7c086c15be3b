#pragma once
// The hub's copy of one device's link table, as the rest of the hub sees it.
#include <string>

#include "dwserver/network/ZevraDeviceLinkRecord.h"
#include "dwserver/network/ZevraLinkTable.h"

namespace Zevra {

class IZevraDeviceLinkRecordset {
public:
    virtual ~IZevraDeviceLinkRecordset() = default;

    virtual ZevraDeviceLinkRecord& At(int index) = 0;
    virtual const ZevraDeviceLinkRecord& At(int index) const = 0;
    virtual void ClearAllLinks(int address, int group) = 0;
    virtual void ClearControllerLink(int address, int group) = 0;
    virtual void ClearResponderLink(int address, int group) = 0;
    virtual int Count() const = 0;
    virtual bool Empty() const = 0;
    virtual bool FindLink(ZevraDeviceLinkType type, int address, int group, int& index) const = 0;
    virtual bool FindControllerLink(int address, int group, int& index) const = 0;
    virtual bool FindResponderLink(int address, int group, int& index) const = 0;
    virtual bool Full() const = 0;
    virtual int LinkDelta() const = 0;
    virtual void LinkDelta(int delta) = 0;
    virtual bool Pending() const = 0;
    virtual void SetControllerLink(int address, int group, int data1, int data2, int data3) = 0;
    virtual void SetNextLink(ZevraDeviceLinkType type, int flags, int address, int group, int data1, int data2, int data3,
                             bool pending) = 0;
    virtual void SetResponderLink(int address, int group, int data1, int data2, int data3) = 0;
    virtual int Size() const = 0;
    virtual void Size(int size) = 0;
    // Raises the device's error when a transfer command fails; the table then keeps
    // what it had, pending marks included, and Synchronized() stays false.
    virtual void Synchronize() = 0;
    virtual std::string ToString(int brief) const = 0;

    // True once a synchronisation has completed, until the table is wiped or cleared
    // or the next synchronisation starts: the table is then known to equal the device's.
    virtual bool Synchronized() const = 0;
    // The records alone, for changes that are tried out on a copy first (groups).
    virtual const ZevraLinkTable& Table() const = 0;
    // Takes over records edited on a copy of Table(); the size must be the same.
    virtual void Table(const ZevraLinkTable& table) = 0;
};

}
