#pragma once
// Reading JSON text into the document model. The root must be an object or
// an array; whatever follows its closing bracket is not read. Every problem throws
// json_invalid_data_exception (a repeated member name json_duplicate_key_exception),
// and a failed read leaves no partial document.
#include <istream>
#include <string>

#include "common/json/json_node.h"

// Containers nested deeper than this are refused with json_invalid_data_exception
// (the reader is recursive; the limit keeps hostile input from exhausting the stack).
constexpr int json_max_read_depth = 256;

json_node_ptr json_load(const std::string& text);
json_node_ptr json_load(std::istream& input);
// A file that cannot be opened reads as empty input (json_invalid_data_exception).
json_node_ptr json_load_file(const std::string& path);
