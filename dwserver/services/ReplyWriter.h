#pragma once
// Writes the JSON replies of the Zevra service: compact, or indented when the host
// parameter "FormattedOutput" asks for it.
#include <ostream>
#include <string>

#include "common/json/json.h"

class ReplyWriter {
public:
    void Formatted(bool formatted) { formatted_ = formatted; }
    bool Formatted() const { return formatted_; }

    // Indented only when formatted.
    void WriteOutput(const json_node_ptr& node, std::ostream& output) const;
    // A reply already written as compact JSON text; only for a writer that is not formatted.
    // Into an empty reply string it is moved: a whole house's description is large.
    void WriteCompact(std::string text, std::ostream& output) const;
    // Always indented: the replies that people read in a browser.
    void WriteIndented(const json_node_ptr& node, std::ostream& output) const;

private:
    void Write(const json_node_ptr& node, std::ostream& output, bool pretty) const;

    bool formatted_ = false;
};
