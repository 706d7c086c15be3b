/*
 * Compares and validates dotted version texts. Pieces splits a version on dots and pads it to four
 * pieces. Number reduces each piece to its leading digits without leading zeros. CompareNumbers
 * orders those digit strings first by length and then as text, which matches numeric order at any
 * length.
 */
#include "updater/Versions.h"

#include <vector>

#include <boost/regex.hpp>

#include "common/Utilities.h"

namespace {
// The leading digits of a piece without leading zeros; compared as text so that no
// piece is too long to compare.
std::string Number(const std::string& piece)
{
    size_t end = 0;
    while (end < piece.size() && piece[end] >= '0' && piece[end] <= '9') ++end;
    size_t start = 0;
    while (start < end && piece[start] == '0') ++start;
    return piece.substr(start, end - start);
}

int CompareNumbers(const std::string& a, const std::string& b)
{
    // With leading zeros gone, a longer digit string is the larger number, so "10" beats "9" on
    // length before any text comparison.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::vector<std::string> Pieces(const std::string& version)
{
    std::vector<std::string> pieces;
    Utilities::Split(version, '.', pieces);
    while (pieces.size() < 4) pieces.push_back("0");
    return pieces;
}
}

int compare_versions(const std::string& a, const std::string& b)
{
    const auto left = Pieces(a);
    const auto right = Pieces(b);
    for (size_t i = 0; i < 4; ++i) {
        const int order = CompareNumbers(Number(left[i]), Number(right[i]));
        if (order != 0) return order;
    }
    return 0;
}

bool is_valid_version(const std::string& version)
{
    // regex_match must match the whole text, so "1.2a" and "1.2.3.4.5" both fail.
    static const boost::regex pattern("[0-9]+(\\.[0-9]+){0,3}");
    return boost::regex_match(version, pattern);
}
