#include "dwserver/protocol/ReceiveLayout.h"

#include "common/Utilities.h"
#include "common/iless.h"
#include "dwserver/protocol/ZevraFieldList.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

namespace {
unsigned int Mask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u); }
}

ReceiveLayout::ReceiveLayout(const std::vector<std::string>& tokens, const ZevraFieldList& fields)
{
    int offset = 1;
    for (const auto& token : tokens) {
        int byte;
        if (Utilities::TryParseByte(token, byte)) {
            tokens_.push_back({Token::Kind::Literal, 1, byte, 0});
            literals_.emplace_back(offset, byte);
        } else if (token == "??") {
            tokens_.push_back({Token::Kind::Skip, 1, 0, 0});
        } else if (const ZevraField* field = fields.Find(token)) {
            if (field->GetSubfields().empty()) {
                slots_.push_back({field->Name(), offset, field->Bytes(), 0, 0xFFFFFFFFu});
            } else {
                int shift = 0;
                for (const auto& subfield : field->GetSubfields()) {
                    slots_.push_back({subfield->FullName(), offset, 1, shift, Mask(subfield->Bits())});
                    shift += subfield->Bits();
                }
            }
            const int count = field->GetSubfields().empty() ? 1 : static_cast<int>(field->GetSubfields().size());
            tokens_.push_back({Token::Kind::Properties, field->Bytes(), 0, count});
        } else {
            slots_.push_back({token, offset, 1, 0, 0xFFu});
            tokens_.push_back({Token::Kind::Properties, 1, 0, 1});
        }
        offset += tokens_.back().width;
    }
    size_ = offset - 1;
}

int ReceiveLayout::Read(const ByteArray& data, int start, const Slot& slot)
{
    const int at = start + slot.offset;
    unsigned int value = 0;
    for (int i = 0; i < slot.bytes; ++i) value = (value << 8) | static_cast<unsigned int>(data[at + i]);
    return static_cast<int>((value >> slot.shift) & slot.mask);
}

bool ReceiveLayout::Fits(const ByteArray& data, int start) const
{
    if (start < 0 || data.Length() - start - 1 < size_) return false;
    for (const auto& [offset, byte] : literals_)
        if (data[start + offset] != byte) return false;
    return true;
}

bool ReceiveLayout::Find(const ByteArray& data, int start, const std::string& name, int& value) const
{
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
        if (!iequals(it->key, name)) continue;
        value = Read(data, start, *it);
        return true;
    }
    return false;
}

bool ReceiveLayout::Store(const ByteArray& data, int start, ZevraPropertyList& values) const
{
    int p = start + 1;
    size_t slot = 0;
    for (const auto& token : tokens_) {
        if (p < 0 || data.Length() - p < token.width) return false;
        switch (token.kind) {
        case Token::Kind::Literal:
            if (data[p] != token.literal) return false;
            break;
        case Token::Kind::Skip:
            break;
        case Token::Kind::Properties:
            for (int i = 0; i < token.slotCount; ++i, ++slot) values.Value(slots_[slot].key, Read(data, start, slots_[slot]));
            break;
        }
        p += token.width;
    }
    return true;
}

}
