#pragma once
// Small reshaping steps on JSON documents, used to bring rule documents into shape:
// a member that may be one object or an array of them is read the same way either way.
#include <string>
#include <vector>

#include "common/iless.h"
#include "common/json/json.h"

// Empties objects, then: an object node alone; from an array node each element that
// is an object, in order; nothing from a null pointer or any other node.
void collect_objects(const json_node_ptr& node, std::vector<json_object_ptr>& objects);

// Wraps the member in a one-element array unless it is an array already. A missing
// member throws json_invalid_cast_exception.
void normalize_array(json_object_node& object, const std::string& name);

// Removes every member whose name (ignoring case) is not in names.
void purge_attributes(json_object_node& object, const NameSet& names);
