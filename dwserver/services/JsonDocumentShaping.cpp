#include "dwserver/services/JsonDocumentShaping.h"

void collect_objects(const json_node_ptr& node, std::vector<json_object_ptr>& objects)
{
    objects.clear();
    if (!node) return;
    if (node->is_object()) {
        objects.push_back(std::static_pointer_cast<json_object_node>(node));
    } else if (node->is_array()) {
        for (const json_node_ptr& element : node->as_array())
            if (element->is_object()) objects.push_back(std::static_pointer_cast<json_object_node>(element));
    }
}

void normalize_array(json_object_node& object, const std::string& name)
{
    const json_node_ptr value = object.get_node(name);
    if (value->is_array()) return;
    json_array_ptr array = json_create_array();
    array->insert_node(value);
    object[name] = array;
}

void purge_attributes(json_object_node& object, const NameSet& names)
{
    for (auto it = object.begin(); it != object.end();) {
        if (names.count(it->first))
            ++it;
        else
            it = object.erase(it);
    }
}
