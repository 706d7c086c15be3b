#pragma once
// One place that turns whatever was thrown into text: an Exception's message, a
// standard exception's what(), or the given text for anything else.
#include <string>

// Only inside a catch block.
std::string CurrentErrorText(const char* unknown = "General error.");
