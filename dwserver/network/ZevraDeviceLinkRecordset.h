#pragma once
// The hub's copy of one device's link table: the records with their pending marks,
// the device's link-change counter as last read, and whether the copy is known to
// equal the device. Edited locally; written and read by Synchronize().
#include "dwserver/network/IZevraDeviceLinkRecordset.h"
#include "dwserver/network/ZevraLinkTable.h"

namespace Zevra {

class ZevraDevice;

class ZevraDeviceLinkRecordset : public IZevraDeviceLinkRecordset {
public:
    // The device owns the record set.
    explicit ZevraDeviceLinkRecordset(ZevraDevice& device) : device_(device) {}
    ZevraDeviceLinkRecordset(const ZevraDeviceLinkRecordset&) = delete;
    ZevraDeviceLinkRecordset& operator=(const ZevraDeviceLinkRecordset&) = delete;

    ZevraDeviceLinkRecord& At(int index) override { return table_.At(index); }
    const ZevraDeviceLinkRecord& At(int index) const override { return table_.At(index); }
    void ClearAllLinks(int address, int group) override;
    void ClearControllerLink(int address, int group) override;
    void ClearResponderLink(int address, int group) override;
    int Count() const override { return table_.Count(); }
    bool Empty() const override { return table_.Empty(); }
    bool FindLink(ZevraDeviceLinkType type, int address, int group, int& index) const override;
    bool FindControllerLink(int address, int group, int& index) const override;
    bool FindResponderLink(int address, int group, int& index) const override;
    bool Full() const override { return table_.Full(); }
    int LinkDelta() const override { return linkDelta_; }
    void LinkDelta(int delta) override { linkDelta_ = delta; }
    bool Pending() const override { return table_.Pending(); }
    void SetControllerLink(int address, int group, int data1, int data2, int data3) override;
    void SetNextLink(ZevraDeviceLinkType type, int flags, int address, int group, int data1, int data2, int data3,
                     bool pending) override;
    void SetResponderLink(int address, int group, int data1, int data2, int data3) override;
    int Size() const override { return table_.Size(); }
    // Every record back to the null record; also forgets the link delta, which
    // belonged to the device's earlier identity.
    void Size(int size) override;
    void Synchronize() override;
    std::string ToString(int brief) const override;
    bool Synchronized() const override { return synchronized_; }
    const ZevraLinkTable& Table() const override { return table_; }
    void Table(const ZevraLinkTable& table) override;

    // Where record index lives in the device's memory.
    int MemoryAddress(int index) const;
    void Synchronized(bool synchronized) { synchronized_ = synchronized; }

private:
    ZevraDevice& device_;
    ZevraLinkTable table_;
    int linkDelta_ = 0;  // 0: unknown
    bool synchronized_ = false;
};

}
