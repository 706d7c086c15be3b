#pragma once
// Where each literal byte and each property of a receive template sits in the message,
// resolved once when the template is made. It lets a template be tried on the bytes
// alone: only the template that fits has its properties stored.
#include <string>
#include <vector>

#include "dwserver/protocol/ByteArray.h"

namespace Zevra {

class ZevraFieldList;
class ZevraPropertyList;

class ReceiveLayout {
public:
    ReceiveLayout() = default;
    // tokens: the template's words after the message id; names that are fields take
    // the field's width and property names, other names one byte.
    ReceiveLayout(const std::vector<std::string>& tokens, const ZevraFieldList& fields);

    // Bytes after the message id.
    int Size() const { return size_; }
    // Every token's bytes are present after data[start] and every literal matches.
    bool Fits(const ByteArray& data, int start) const;
    // The value that storing would give name, read from a message that fits; the last
    // token wins as it does when storing.
    bool Find(const ByteArray& data, int start, const std::string& name, int& value) const;
    // Stores the properties token by token; false at the first token whose bytes are
    // missing or whose literal differs, leaving what was stored before it.
    bool Store(const ByteArray& data, int start, ZevraPropertyList& values) const;

private:
    struct Token {
        enum class Kind { Literal, Skip, Properties } kind;
        int width;
        int literal;
        int slotCount;  // of Properties: that many slots follow the previous tokens' slots
    };
    struct Slot {
        std::string key;
        int offset;  // from the message id
        int bytes;
        int shift;
        unsigned int mask;
    };

    static int Read(const ByteArray& data, int start, const Slot& slot);

    std::vector<Token> tokens_;
    std::vector<Slot> slots_;
    std::vector<std::pair<int, int>> literals_;  // offset from the message id, byte
    int size_ = 0;
};

}
