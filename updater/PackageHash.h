#pragma once
// The SHA-1 that a manifest promises for its package.
#include <iosfwd>
#include <string>

// 40 upper-case hexadecimal digits of the file's SHA-1; empty when it cannot be read.
std::string calc_sha1(const std::string& path);

// Whether the file's SHA-1 is the expected one (letter case ignored); prints the verdict.
bool verify_package(const std::string& path, const std::string& hash, std::ostream& out);
