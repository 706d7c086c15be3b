#pragma once
// The JSON document model: a tree of reference-counted nodes. Containers
// hold shared pointers, so copying a container shares its children.
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "common/json/json_exception.h"

class json_node;
class json_object_node;
class json_array_node;
class json_string_node;
class json_number_node;
class json_bool_node;
class json_null_node;

typedef std::shared_ptr<json_node> json_node_ptr;
typedef std::shared_ptr<json_object_node> json_object_ptr;
typedef std::shared_ptr<json_array_node> json_array_ptr;
typedef std::shared_ptr<json_string_node> json_string_ptr;
typedef std::shared_ptr<json_number_node> json_number_ptr;
typedef std::shared_ptr<json_bool_node> json_bool_ptr;
typedef std::shared_ptr<json_null_node> json_null_ptr;

// The class of a node; fixed when the node is made.
enum class json_type { object, array, string, number, boolean, null };

// Root of the node classes. Its only virtual operation is its destructor; the class
// tests and casts work from the type recorded at construction.
class json_node {
public:
    virtual ~json_node() = default;

    json_type type() const { return type_; }

    bool is_object() const { return type_ == json_type::object; }
    bool is_array() const { return type_ == json_type::array; }
    bool is_string() const { return type_ == json_type::string; }
    bool is_number() const { return type_ == json_type::number; }
    bool is_bool() const { return type_ == json_type::boolean; }
    bool is_null() const { return type_ == json_type::null; }

    // Another class throws json_invalid_cast_exception.
    json_object_node& as_object();
    const json_object_node& as_object() const;
    json_array_node& as_array();
    const json_array_node& as_array() const;
    std::string& as_string();
    const std::string& as_string() const;
    double& as_number();
    double as_number() const;
    bool& as_bool();
    bool as_bool() const;

protected:
    explicit json_node(json_type type) : type_(type) {}
    json_node(const json_node&) = default;
    json_node& operator=(const json_node&) { return *this; }  // the class never changes

private:
    json_type type_;
};

// Members by name, in byte-wise (case-sensitive) name order.
class json_object_node : public json_node, public std::map<std::string, json_node_ptr> {
public:
    typedef std::map<std::string, json_node_ptr> map_type;

    json_object_node() : json_node(json_type::object) {}

    using json_node::is_array;
    using json_node::is_bool;
    using json_node::is_null;
    using json_node::is_number;
    using json_node::is_object;
    using json_node::is_string;

    bool is_defined(const std::string& name) const { return find(name) != end(); }

    // A missing member throws json_invalid_cast_exception.
    const json_node_ptr& get_node(const std::string& name) const;
    json_object_node& get_object(const std::string& name);
    const json_object_node& get_object(const std::string& name) const;
    json_array_node& get_array(const std::string& name);
    const json_array_node& get_array(const std::string& name) const;
    std::string& get_string(const std::string& name);
    const std::string& get_string(const std::string& name) const;
    double& get_number(const std::string& name);
    double get_number(const std::string& name) const;
    bool& get_bool(const std::string& name);
    bool get_bool(const std::string& name) const;

    // get_node(name) and the class test: a missing member throws json_invalid_cast_exception.
    bool is_object(const std::string& name) const;
    bool is_array(const std::string& name) const;
    bool is_string(const std::string& name) const;
    bool is_number(const std::string& name) const;
    bool is_bool(const std::string& name) const;
    bool is_null(const std::string& name) const;

    // An existing member (or a null node) throws json_argument_exception.
    json_object_node& insert_object(const std::string& name);
    json_array_node& insert_array(const std::string& name);
    const json_node_ptr& insert_node(const std::string& name, const json_node_ptr& node);

    // Change a member of that class in place, else (re)place it by a new node of that class.
    void set_bool(const std::string& name, bool value);
    void set_number(const std::string& name, double value);
    void set_string(const std::string& name, const std::string& text);
    void set_null(const std::string& name);

    // A missing member throws json_argument_exception.
    void remove(const std::string& name);
};

// Elements by position from 0; npos (-1, the largest unsigned value) means the end.
class json_array_node : public json_node, public std::list<json_node_ptr> {
public:
    typedef std::list<json_node_ptr> list_type;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    json_array_node() : json_node(json_type::array) {}

    using json_node::is_array;
    using json_node::is_bool;
    using json_node::is_null;
    using json_node::is_number;
    using json_node::is_object;
    using json_node::is_string;

    // An index at or beyond the element count throws json_argument_exception.
    const json_node_ptr& get_node(std::size_t index) const;
    json_object_node& get_object(std::size_t index);
    const json_object_node& get_object(std::size_t index) const;
    json_array_node& get_array(std::size_t index);
    const json_array_node& get_array(std::size_t index) const;
    std::string& get_string(std::size_t index);
    const std::string& get_string(std::size_t index) const;
    double& get_number(std::size_t index);
    double get_number(std::size_t index) const;
    bool& get_bool(std::size_t index);
    bool get_bool(std::size_t index) const;

    bool is_object(std::size_t index) const;
    bool is_array(std::size_t index) const;
    bool is_string(std::size_t index) const;
    bool is_number(std::size_t index) const;
    bool is_bool(std::size_t index) const;
    bool is_null(std::size_t index) const;

    // Insert before the element at index, or append for npos or an index equal to the
    // element count; a larger index (or a null node) throws json_argument_exception.
    const json_node_ptr& insert_node(const json_node_ptr& node, std::size_t index = npos);
    json_object_node& insert_object(std::size_t index = npos);
    json_array_node& insert_array(std::size_t index = npos);
    void insert_string(const std::string& text, std::size_t index = npos);
    void insert_number(double value, std::size_t index = npos);
    void insert_bool(bool value, std::size_t index = npos);
    void insert_null(std::size_t index = npos);

    // For an existing element: change it in place when it has that class, else replace it
    // at the same position. A missing element throws json_argument_exception.
    void set_bool(std::size_t index, bool value);
    void set_number(std::size_t index, double value);
    void set_string(std::size_t index, const std::string& text);
    void set_null(std::size_t index);

    // An index at or beyond the element count throws json_argument_exception.
    void remove(std::size_t index);

private:
    list_type::iterator at(std::size_t index);
    list_type::const_iterator at(std::size_t index) const;
    list_type::iterator insert_position(std::size_t index);
};

// The text as bytes; no character-set conversion.
class json_string_node : public json_node, public std::string {
public:
    json_string_node() : json_node(json_type::string) {}
    explicit json_string_node(std::string text) : json_node(json_type::string), std::string(std::move(text)) {}
};

class json_number_node : public json_node {
public:
    explicit json_number_node(double value = 0) : json_node(json_type::number), value(value) {}
    double value;
};

class json_bool_node : public json_node {
public:
    explicit json_bool_node(bool value = false) : json_node(json_type::boolean), value(value) {}
    bool value;
};

class json_null_node : public json_node {
public:
    json_null_node() : json_node(json_type::null) {}
};

// Factories: each returns a new node.
json_object_ptr json_create_object();
json_array_ptr json_create_array();
json_string_ptr json_create_string(const std::string& text);
json_number_ptr json_create_number(double value);
json_bool_ptr json_create_bool(bool value);
json_null_ptr json_create_null();
