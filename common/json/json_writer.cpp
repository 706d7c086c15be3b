#include "common/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>

#include "common/json/json_utf8.h"

namespace {

// indentation holds count characters per level for json_whitespace_depth levels, so indent cuts a
// prefix instead of building text. The defaults give one tab per level.
struct whitespace_settings {
    int count = 1;
    char character = '\t';
    std::string indentation = std::string(json_whitespace_depth, '\t');  // the deepest level's
};

// This is a function-local static, made on first use and shared by every writer and by
// json_set_whitespace.
whitespace_settings& settings()
{
    static whitespace_settings instance;
    return instance;
}

const char hex_digits[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char c)
{
    const char escape[6] = {'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]};
    out.append(escape, sizeof escape);
}

bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

void append_escaped(std::string& out, const std::string& text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Each pass copies one run of plain bytes with a single append, then handles the byte that
    // stopped the run.
    while (i < n) {
        std::size_t start = i;
        while (i < n && is_plain(static_cast<unsigned char>(text[i])))
            ++i;
        out.append(text, start, i - start);
        if (i == n)
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out.append("\\\""); ++i; continue;
        case '\\': out.append("\\\\"); ++i; continue;
        case '\b': out.append("\\b"); ++i; continue;
        case '\t': out.append("\\t"); ++i; continue;
        case '\n': out.append("\\n"); ++i; continue;
        case '\f': out.append("\\f"); ++i; continue;
        case '\r': out.append("\\r"); ++i; continue;
        default: break;
        }
        if (c >= 0x80) {
            if (std::size_t length = json_utf8::sequence_length(text, i)) {
                out.append(text, i, length);
                i += length;
                continue;
            }
        }
        append_byte_escape(out, c);  // other control characters, 127, bytes of invalid UTF-8
        ++i;
    }
}

void append_string(std::string& out, const std::string& text)
{
    out.push_back('"');
    append_escaped(out, text);
    out.push_back('"');
}

void append_number(std::string& out, double value)
{
    // JSON has no spelling for NaN or infinity; null keeps the document readable.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // Example: 1e6 is whole and is written 1000000. 1e20 is whole but above 2^53, which keeps the
    // int64 cast in range, so it becomes 1e+20. 3.14159265 is rounded to 3.14159. -0.0 passes the
    // whole-number test and is written 0.
    char buffer[64];
    std::to_chars_result result;
    // Whole numbers that a double holds exactly are written in full: 1000000, not 1e+06.
    if (std::trunc(value) == value && std::fabs(value) <= 9007199254740992.0)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
    else  // the stream's default form: %g with six significant digits
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

// A null pointer does not count as a container, so it gets the scalar layout and is written as
// null.
bool is_container(const json_node_ptr& node) { return node && (node->is_object() || node->is_array()); }

class writer {
public:
    // count is copied here, but indentation stays a reference to the shared settings string.
    writer(std::string& out, bool pretty)
        : out_(out), pretty_(pretty), indentation_(settings().indentation), count_(settings().count)
    {
    }

    // level is the nesting depth. Containers indent their own opening bracket; scalars add no
    // indentation, because the caller has already placed them.
    void write(const json_node& node, int level)
    {
        switch (node.type()) {
        case json_type::object: write_object(node.as_object(), level); break;
        case json_type::array: write_array(node.as_array(), level); break;
        case json_type::string: append_string(out_, node.as_string()); break;
        case json_type::number: append_number(out_, node.as_number()); break;
        case json_type::boolean: out_.append(node.as_bool() ? "true" : "false"); break;
        case json_type::null: out_.append("null"); break;
        }
    }

    void write(const json_node_ptr& node, int level)
    {
        if (node)
            write(*node, level);
        else
            out_.append("null");  // an empty slot left through the container interfaces
    }

private:
    std::string& out_;
    bool pretty_;
    const std::string& indentation_;
    int count_;

    // Writes level*count characters of the prebuilt text. Example: count 2 at level 3 takes 6
    // characters. Levels deeper than json_whitespace_depth keep that depth's indentation.
    void indent(int level)
    {
        if (!pretty_ || level <= 0 || count_ <= 0)
            return;
        if (level > json_whitespace_depth)
            level = json_whitespace_depth;
        out_.append(indentation_, 0, static_cast<std::size_t>(level) * static_cast<std::size_t>(count_));
    }

    void line_break()
    {
        if (pretty_)
            out_.push_back('\n');
    }

    // Puts a comma and line break before every entry except the first. first then stays false,
    // which also tells the closing code that something was written.
    void separator(bool& first)
    {
        if (!first) {
            out_.push_back(',');
            line_break();
        }
        first = false;
    }

    // In pretty form a member writes "name: ". A container value then starts on a new line and
    // indents its own bracket at level+1, while a scalar follows on the same line.
    void write_object(const json_object_node& object, int level)
    {
        indent(level);
        out_.push_back('{');
        line_break();
        bool first = true;
        for (const auto& member : object) {
            separator(first);
            indent(level + 1);
            append_string(out_, member.first);
            out_.push_back(':');
            if (pretty_) {
                out_.push_back(' ');
                if (is_container(member.second))
                    out_.push_back('\n');
            }
            write(member.second, level + 1);
        }
        // An empty container gets no second line break, so a pretty {} is "{", a newline, then
        // "}".
        if (!first)
            line_break();
        indent(level);
        out_.push_back('}');
    }

    // Container elements indent their own opening bracket, so only scalars are indented here.
    void write_array(const json_array_node& array, int level)
    {
        indent(level);
        out_.push_back('[');
        line_break();
        bool first = true;
        for (const auto& element : array) {
            separator(first);
            if (!is_container(element))
                indent(level + 1);
            write(element, level + 1);
        }
        if (!first)
            line_break();
        indent(level);
        out_.push_back(']');
    }
};

// Used by the pointer overloads: a null root throws json_argument_exception, while a null child is
// written as null.
const json_node& checked(const json_node_ptr& node)
{
    if (!node)
        throw json_argument_exception();
    return *node;
}

}  // namespace

// A negative count becomes 0, which turns indentation off in indent. The text is rebuilt for the
// full depth: count 4 with ' ' gives 4*json_whitespace_depth spaces.
void json_set_whitespace(int count, char character)
{
    whitespace_settings& s = settings();
    s.count = count < 0 ? 0 : count;
    s.character = character;
    s.indentation.assign(static_cast<std::size_t>(json_whitespace_depth) * static_cast<std::size_t>(s.count), character);
}

std::string json_escape(const std::string& text)
{
    std::string out;
    // Escaped text is never shorter than its input.
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

void json_append_escaped(std::string& out, const std::string& text) { append_escaped(out, text); }

// Pretty output ends with a newline; compact output does not.
std::string json_save(const json_node& node, bool pretty)
{
    std::string text;
    writer(text, pretty).write(node, 0);
    if (pretty)
        text.push_back('\n');
    return text;
}

std::string json_save(const json_node_ptr& node, bool pretty) { return json_save(checked(node), pretty); }

void json_save(const json_node& node, std::ostream& output, bool pretty)
{
    // The text is built in full before the stream is touched. The stream's state is not checked
    // afterwards.
    const std::string text = json_save(node, pretty);
    output.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void json_save(const json_node_ptr& node, std::ostream& output, bool pretty)
{
    json_save(checked(node), output, pretty);
}

void json_save_file(const json_node& node, const std::string& path, bool pretty)
{
    // The text is built before the file is opened, so an exception while building leaves an
    // existing file untruncated.
    const std::string text = json_save(node, pretty);
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file)
        throw json_argument_exception();
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // close flushes the buffer, and the check after it turns a failed write or flush into
    // json_argument_exception.
    file.close();
    if (!file)
        throw json_argument_exception();
}

void json_save_file(const json_node_ptr& node, const std::string& path, bool pretty)
{
    json_save_file(checked(node), path, pretty);
}
