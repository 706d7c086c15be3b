/*
 * Implements the JSON node classes. Each checked cast on json_node tests the node's type and
 * throws json_invalid_cast_exception on a mismatch before a static_cast to the derived class.
 * Object nodes are keyed containers and array nodes index-ordered sequences, both used through
 * their own container members. Their typed getters go through get_node, which turns a missing or
 * null slot into the same cast exception, while insert and index errors throw
 * json_argument_exception. The set_ members change a node in place when it already has the wanted
 * type and otherwise put a fresh node there.
 */
#include "common/json/json_node.h"

#include <iterator>

// ---------------------------------------------------------------- json_node

json_object_node& json_node::as_object()
{
    if (!is_object())
        throw json_invalid_cast_exception();
    return static_cast<json_object_node&>(*this);
}

const json_object_node& json_node::as_object() const
{
    if (!is_object())
        throw json_invalid_cast_exception();
    return static_cast<const json_object_node&>(*this);
}

json_array_node& json_node::as_array()
{
    if (!is_array())
        throw json_invalid_cast_exception();
    return static_cast<json_array_node&>(*this);
}

const json_array_node& json_node::as_array() const
{
    if (!is_array())
        throw json_invalid_cast_exception();
    return static_cast<const json_array_node&>(*this);
}

// json_string_node is itself the string, so the node is returned as a std::string reference that
// callers may modify.
std::string& json_node::as_string()
{
    if (!is_string())
        throw json_invalid_cast_exception();
    return static_cast<json_string_node&>(*this);
}

const std::string& json_node::as_string() const
{
    if (!is_string())
        throw json_invalid_cast_exception();
    return static_cast<const json_string_node&>(*this);
}

// A reference to the stored value, so assigning through it changes the node; the const overload
// below returns a copy.
double& json_node::as_number()
{
    if (!is_number())
        throw json_invalid_cast_exception();
    return static_cast<json_number_node&>(*this).value;
}

double json_node::as_number() const
{
    if (!is_number())
        throw json_invalid_cast_exception();
    return static_cast<const json_number_node&>(*this).value;
}

bool& json_node::as_bool()
{
    if (!is_bool())
        throw json_invalid_cast_exception();
    return static_cast<json_bool_node&>(*this).value;
}

bool json_node::as_bool() const
{
    if (!is_bool())
        throw json_invalid_cast_exception();
    return static_cast<const json_bool_node&>(*this).value;
}

// ---------------------------------------------------------------- factories

json_object_ptr json_create_object() { return std::make_shared<json_object_node>(); }
// Nodes are held by shared_ptr; a value changed in place through a node is seen by every container
// holding that same pointer.
json_array_ptr json_create_array() { return std::make_shared<json_array_node>(); }
json_string_ptr json_create_string(const std::string& text) { return std::make_shared<json_string_node>(text); }
json_number_ptr json_create_number(double value) { return std::make_shared<json_number_node>(value); }
json_bool_ptr json_create_bool(bool value) { return std::make_shared<json_bool_node>(value); }
json_null_ptr json_create_null() { return std::make_shared<json_null_node>(); }

// ---------------------------------------------------------------- json_object_node

const json_node_ptr& json_object_node::get_node(const std::string& name) const
{
    // A missing name throws the cast exception, not the argument one, so get_* and is_* callers
    // see one error for absent and mistyped members.
    auto it = find(name);
    if (it == end() || !it->second)  // a slot left empty through the map interface counts as missing
        throw json_invalid_cast_exception();
    return it->second;
}

// get_node returns a const pointer whose target is not const, so the non-const as_object is chosen
// here.
json_object_node& json_object_node::get_object(const std::string& name) { return get_node(name)->as_object(); }
const json_object_node& json_object_node::get_object(const std::string& name) const
{
    // The cast to a const node selects the const as_object overload.
    return static_cast<const json_node&>(*get_node(name)).as_object();
}
json_array_node& json_object_node::get_array(const std::string& name) { return get_node(name)->as_array(); }
const json_array_node& json_object_node::get_array(const std::string& name) const
{
    return static_cast<const json_node&>(*get_node(name)).as_array();
}
std::string& json_object_node::get_string(const std::string& name) { return get_node(name)->as_string(); }
const std::string& json_object_node::get_string(const std::string& name) const
{
    return static_cast<const json_node&>(*get_node(name)).as_string();
}
double& json_object_node::get_number(const std::string& name) { return get_node(name)->as_number(); }
double json_object_node::get_number(const std::string& name) const
{
    return static_cast<const json_node&>(*get_node(name)).as_number();
}
bool& json_object_node::get_bool(const std::string& name) { return get_node(name)->as_bool(); }
bool json_object_node::get_bool(const std::string& name) const
{
    return static_cast<const json_node&>(*get_node(name)).as_bool();
}

// These test an existing member only: is_null on an absent name throws instead of returning false.
bool json_object_node::is_object(const std::string& name) const { return get_node(name)->is_object(); }
bool json_object_node::is_array(const std::string& name) const { return get_node(name)->is_array(); }
bool json_object_node::is_string(const std::string& name) const { return get_node(name)->is_string(); }
bool json_object_node::is_number(const std::string& name) const { return get_node(name)->is_number(); }
bool json_object_node::is_bool(const std::string& name) const { return get_node(name)->is_bool(); }
bool json_object_node::is_null(const std::string& name) const { return get_node(name)->is_null(); }

const json_node_ptr& json_object_node::insert_node(const std::string& name, const json_node_ptr& node)
{
    if (!node)
        throw json_argument_exception();
    // emplace leaves an existing member untouched and reports it, which becomes an argument error
    // rather than an overwrite.
    auto result = emplace(name, node);
    if (!result.second)
        throw json_argument_exception();
    return result.first->second;
}

json_object_node& json_object_node::insert_object(const std::string& name)
{
    // The node was just made as an object, so this cast cannot fail.
    return insert_node(name, json_create_object())->as_object();
}

json_array_node& json_object_node::insert_array(const std::string& name)
{
    return insert_node(name, json_create_array())->as_array();
}

namespace {
// The member's slot, emptied when it holds another class than wanted; null when missing.
json_node_ptr* member_slot(json_object_node::map_type& members, const std::string& name, json_type wanted)
{
    auto it = members.find(name);
    if (it == members.end())
        return nullptr;
    // A null slot also counts as the wrong class and is erased.
    if (it->second && it->second->type() == wanted)
        return &it->second;
    // After the erase the caller emplaces a fresh node: set_string on a member holding the number
    // 3 replaces it with a new string node.
    members.erase(it);
    return nullptr;
}
}

void json_object_node::set_bool(const std::string& name, bool value)
{
    if (json_node_ptr* slot = member_slot(*this, name, json_type::boolean))
        (*slot)->as_bool() = value;
    else
        emplace(name, json_create_bool(value));
}

void json_object_node::set_number(const std::string& name, double value)
{
    if (json_node_ptr* slot = member_slot(*this, name, json_type::number))
        (*slot)->as_number() = value;
    else
        emplace(name, json_create_number(value));
}

void json_object_node::set_string(const std::string& name, const std::string& text)
{
    if (json_node_ptr* slot = member_slot(*this, name, json_type::string))
        (*slot)->as_string() = text;
    else
        emplace(name, json_create_string(text));
}

void json_object_node::set_null(const std::string& name)
{
    // An existing null member is left as it is; anything else under the name has been erased, and
    // a new null goes in.
    if (!member_slot(*this, name, json_type::null))
        emplace(name, json_create_null());
}

void json_object_node::remove(const std::string& name)
{
    // erase returns how many members went, so removing an absent name throws.
    if (erase(name) == 0)
        throw json_argument_exception();
}

// ---------------------------------------------------------------- json_array_node

json_array_node::list_type::iterator json_array_node::at(std::size_t index)
{
    // Reaches the element by stepping from begin(), so the cost grows with the index.
    if (index >= size())
        throw json_argument_exception();
    return std::next(begin(), static_cast<std::ptrdiff_t>(index));
}

json_array_node::list_type::const_iterator json_array_node::at(std::size_t index) const
{
    if (index >= size())
        throw json_argument_exception();
    return std::next(begin(), static_cast<std::ptrdiff_t>(index));
}

json_array_node::list_type::iterator json_array_node::insert_position(std::size_t index)
{
    // Both npos and size() append. With three elements, index 3 appends, 1 inserts before the
    // second element, and 5 throws in at.
    if (index == npos || index == size())
        return end();
    return at(index);  // beyond the end throws
}

const json_node_ptr& json_array_node::get_node(std::size_t index) const
{
    // at throws json_argument_exception for an index out of range; a null slot then throws the
    // cast exception.
    const json_node_ptr& node = *at(index);
    if (!node)  // a slot left empty through the list interface
        throw json_invalid_cast_exception();
    return node;
}

json_object_node& json_array_node::get_object(std::size_t index) { return get_node(index)->as_object(); }
const json_object_node& json_array_node::get_object(std::size_t index) const
{
    return static_cast<const json_node&>(*get_node(index)).as_object();
}
json_array_node& json_array_node::get_array(std::size_t index) { return get_node(index)->as_array(); }
const json_array_node& json_array_node::get_array(std::size_t index) const
{
    return static_cast<const json_node&>(*get_node(index)).as_array();
}
std::string& json_array_node::get_string(std::size_t index) { return get_node(index)->as_string(); }
const std::string& json_array_node::get_string(std::size_t index) const
{
    return static_cast<const json_node&>(*get_node(index)).as_string();
}
double& json_array_node::get_number(std::size_t index) { return get_node(index)->as_number(); }
double json_array_node::get_number(std::size_t index) const
{
    return static_cast<const json_node&>(*get_node(index)).as_number();
}
bool& json_array_node::get_bool(std::size_t index) { return get_node(index)->as_bool(); }
bool json_array_node::get_bool(std::size_t index) const
{
    return static_cast<const json_node&>(*get_node(index)).as_bool();
}

bool json_array_node::is_object(std::size_t index) const { return get_node(index)->is_object(); }
bool json_array_node::is_array(std::size_t index) const { return get_node(index)->is_array(); }
bool json_array_node::is_string(std::size_t index) const { return get_node(index)->is_string(); }
bool json_array_node::is_number(std::size_t index) const { return get_node(index)->is_number(); }
bool json_array_node::is_bool(std::size_t index) const { return get_node(index)->is_bool(); }
bool json_array_node::is_null(std::size_t index) const { return get_node(index)->is_null(); }

const json_node_ptr& json_array_node::insert_node(const json_node_ptr& node, std::size_t index)
{
    if (!node)
        throw json_argument_exception();
    // insert returns the position of the new element, so the caller gets the stored pointer, now
    // placed before the element that was at index.
    return *insert(insert_position(index), node);
}

json_object_node& json_array_node::insert_object(std::size_t index)
{
    return insert_node(json_create_object(), index)->as_object();
}

json_array_node& json_array_node::insert_array(std::size_t index)
{
    return insert_node(json_create_array(), index)->as_array();
}

void json_array_node::insert_string(const std::string& text, std::size_t index)
{
    insert_node(json_create_string(text), index);
}

void json_array_node::insert_number(double value, std::size_t index) { insert_node(json_create_number(value), index); }
void json_array_node::insert_bool(bool value, std::size_t index) { insert_node(json_create_bool(value), index); }
void json_array_node::insert_null(std::size_t index) { insert_node(json_create_null(), index); }

void json_array_node::set_bool(std::size_t index, bool value)
{
    // Unlike the object form, the slot is reassigned where it stands, so the element keeps its
    // index when its type changes.
    json_node_ptr& slot = *at(index);
    if (slot && slot->is_bool())
        slot->as_bool() = value;
    else
        slot = json_create_bool(value);
}

void json_array_node::set_number(std::size_t index, double value)
{
    json_node_ptr& slot = *at(index);
    if (slot && slot->is_number())
        slot->as_number() = value;
    else
        slot = json_create_number(value);
}

void json_array_node::set_string(std::size_t index, const std::string& text)
{
    json_node_ptr& slot = *at(index);
    if (slot && slot->is_string())
        slot->as_string() = text;
    else
        slot = json_create_string(text);
}

void json_array_node::set_null(std::size_t index)
{
    json_node_ptr& slot = *at(index);
    // A slot already null is left alone; an empty slot or any other type is replaced.
    if (!slot || !slot->is_null())
        slot = json_create_null();
}

// An index out of range throws through at before anything is erased.
void json_array_node::remove(std::size_t index) { erase(at(index)); }
