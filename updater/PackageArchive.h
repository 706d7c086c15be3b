#pragma once
// Unpacking a downloaded package with tar.
#include <iosfwd>
#include <string>

// Unpacks the gzip tar archive into the directory through the process command runner;
// true when tar exits with 0, otherwise the failure is printed to err.
bool extract_package(const std::string& package, const std::string& directory, std::ostream& out, std::ostream& err);
