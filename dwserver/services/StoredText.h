#pragma once
// The texts that clients store in the settings file (device names and locations, group
// names): bounded, so requests cannot grow the file, its backups and every list reply
// without limit, and plain UTF-8 without control characters, which XML readers refuse.
#include <cstddef>
#include <string>

class StoredText {
public:
    static constexpr std::size_t CONSTANT_MaxName = 256;
    static constexpr std::size_t CONSTANT_MaxText = 1024;

    // ArgumentException naming what (for example "name") when the text breaks a rule.
    static void Check(const std::string& what, const std::string& text, std::size_t limit);
    static void CheckName(const std::string& what, const std::string& text) { Check(what, text, CONSTANT_MaxName); }
    static void CheckText(const std::string& what, const std::string& text) { Check(what, text, CONSTANT_MaxText); }
};
