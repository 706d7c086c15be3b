#pragma once
// The functions that message properties call as "Name(argument, ...)": checksums,
// link memory addresses, byte and bit extraction and simple arithmetic. All are pure
// 32-bit functions; arithmetic wraps around instead of overflowing.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/iless.h"

namespace Zevra {

class ZevraConfigFunctions {
public:
    using Arguments = std::vector<int>;
    using Handler = std::function<int(const Arguments&)>;
    using HandlerMap = std::map<std::string, Handler, iless>;

    // KeyNotFoundException for an unknown name; ArgumentException for a wrong
    // number of arguments.
    static int Function(const std::string& name, const Arguments& arguments);
    static const HandlerMap& Handlers();

    static int Add(const Arguments& a);
    static int Subtract(const Arguments& a);
    static int Multiply(const Arguments& a);
    static int Divide(const Arguments& a);
    static int Increment(const Arguments& a);
    static int Decrement(const Arguments& a);
    static int Bit(const Arguments& a);
    static int InverseBit(const Arguments& a);
    static int Bits(const Arguments& a);
    static int Byte(const Arguments& a);
    static int Integer(const Arguments& a);
    static int Checksum(const Arguments& a);
    static int Checksum2(const Arguments& a);
    static int DeviceMemoryAddress(const Arguments& a);
    static int TrxMemoryAddress(const Arguments& a);
};

}
