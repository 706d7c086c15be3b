#pragma once
// Names of a small enumeration whose values run 0, 1, 2, ... and back.
#include <initializer_list>
#include <string>
#include <vector>

#include "common/Exception.h"

template <typename T>
class EnumConverter {
public:
    EnumConverter(std::initializer_list<const char*> names) : names_(names.begin(), names.end()) {}

    std::string ToString(T value) const
    {
        const int index = static_cast<int>(value);
        if (index < 0 || index >= static_cast<int>(names_.size())) throw FormatException();
        return names_[index];
    }

    // An empty name is the first value; names compare exactly, case included.
    T FromString(const std::string& name) const
    {
        if (name.empty()) return static_cast<T>(0);
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return static_cast<T>(i);
        throw FormatException();
    }

private:
    std::vector<std::string> names_;
};
