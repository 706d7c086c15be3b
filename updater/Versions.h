#pragma once
// Component version texts: "1", "1.2", ... up to four dot-separated numbers.
#include <string>

// -1, 0 or 1 as a is older than, equal to or newer than b. Only the first four pieces
// count; a missing piece is 0 and a piece counts by the digits it starts with.
int compare_versions(const std::string& a, const std::string& b);

// One to four dot-separated decimal numbers and nothing else: the only texts that may
// name a version directory.
bool is_valid_version(const std::string& version);
