#include "common/json/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ios>
#include <locale.h>
#include <system_error>

#include "common/json/json_utf8.h"

namespace {

const int end_of_input = -1;

// Characters from a string in memory.
class text_source {
public:
    text_source(const char* begin, const char* end) : p_(begin), end_(end) {}
    int peek() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : end_of_input; }
    int get() { return p_ < end_ ? static_cast<unsigned char>(*p_++) : end_of_input; }

    // Appends the characters up to the next double quote or backslash (not taken).
    void take_plain(std::string& out)
    {
        const char* start = p_;
        while (p_ < end_ && *p_ != '"' && *p_ != '\\')
            ++p_;
        out.append(start, p_);
    }

private:
    const char* p_;
    const char* end_;
};

// Characters from a stream buffer; only what is read is taken from the stream.
class stream_source {
public:
    explicit stream_source(std::streambuf* buffer) : buffer_(buffer) {}
    int peek() const
    {
        if (!buffer_)
            return end_of_input;
        auto c = buffer_->sgetc();
        return std::streambuf::traits_type::eq_int_type(c, std::streambuf::traits_type::eof())
                   ? end_of_input
                   : static_cast<unsigned char>(std::streambuf::traits_type::to_char_type(c));
    }
    int get()
    {
        if (!buffer_)
            return end_of_input;
        auto c = buffer_->sbumpc();
        return std::streambuf::traits_type::eq_int_type(c, std::streambuf::traits_type::eof())
                   ? end_of_input
                   : static_cast<unsigned char>(std::streambuf::traits_type::to_char_type(c));
    }
    void take_plain(std::string& out)
    {
        for (int c = peek(); c != end_of_input && c != '"' && c != '\\'; c = peek())
            out.push_back(static_cast<char>(get()));
    }

private:
    std::streambuf* buffer_;
};

// Input that ends inside a string: the string reads as empty (not an error by itself).
struct unterminated_string {};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
bool is_number_char(int c) { return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

const std::uint32_t replacement_character = 0xFFFD;
bool is_high_surrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// Converts a run of number characters as a whole, locale-independently.
double parse_number(const std::string& run)
{
    const char* first = run.data();
    const char* last = first + run.size();
    if (first < last && *first == '+') {  // from_chars takes no plus sign; allow exactly one
        ++first;
        if (first < last && (*first == '+' || *first == '-'))
            throw json_invalid_data_exception();
    }
    if (first == last)
        throw json_invalid_data_exception();
    double value = 0;
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range && result.ptr == last) {
        // Valid text beyond the range of a double: an underflow reads as the nearest
        // representable value (zero or a subnormal), an overflow is refused.
        static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
        value = strtod_l(run.c_str(), nullptr, c_locale);
        if (std::isinf(value))
            throw json_invalid_data_exception();
        return value;
    }
    if (result.ec != std::errc() || result.ptr != last)
        throw json_invalid_data_exception();
    return value;
}

template <class Source>
class reader {
public:
    explicit reader(Source& source) : source_(source) {}

    json_node_ptr read_root()
    {
        int c = next();
        if (c == '{')
            return read_object();
        if (c == '[')
            return read_array();
        throw json_invalid_data_exception();
    }

private:
    Source& source_;
    int depth_ = 0;

    void skip_space()
    {
        while (is_space(source_.peek()))
            source_.get();
    }

    // The next character after white space, taken.
    int next()
    {
        skip_space();
        return source_.get();
    }

    json_node_ptr read_value()
    {
        skip_space();
        int c = source_.peek();
        if (c == '"') {
            source_.get();
            return std::make_shared<json_string_node>(read_string());
        }
        if (c == '{') {
            source_.get();
            return read_object();
        }
        if (c == '[') {
            source_.get();
            return read_array();
        }
        if (is_digit(c) || c == '-' || c == '+' || c == '.')
            return read_number();
        if (is_lower(c))
            return read_keyword();
        throw json_invalid_data_exception();
    }

    void enter()
    {
        if (++depth_ > json_max_read_depth)
            throw json_invalid_data_exception();
    }

    // After "{".
    json_node_ptr read_object()
    {
        enter();
        auto object = std::make_shared<json_object_node>();
        for (;;) {
            int c = next();
            if (c == '}')
                break;
            if (c != '"')
                throw json_invalid_data_exception();
            std::string name = read_string();
            auto slot = object->lower_bound(name);
            if (slot != object->end() && slot->first == name)
                throw json_duplicate_key_exception();
            if (next() != ':')
                throw json_invalid_data_exception();
            object->emplace_hint(slot, std::move(name), read_value());
            c = next();
            if (c == '}')
                break;
            if (c != ',')
                throw json_invalid_data_exception();
        }
        --depth_;
        return object;
    }

    // After "[".
    json_node_ptr read_array()
    {
        enter();
        auto array = std::make_shared<json_array_node>();
        for (;;) {
            skip_space();
            int c = source_.peek();
            if (c == ']') {
                source_.get();
                break;
            }
            if (c == end_of_input)
                throw json_invalid_data_exception();
            array->push_back(read_value());
            c = next();
            if (c == ']')
                break;
            if (c != ',')
                throw json_invalid_data_exception();
        }
        --depth_;
        return array;
    }

    // After the opening quote. Input that ends before the closing quote gives "". Bytes
    // of malformed UTF-8 are read as the characters the writer would have escaped them as.
    std::string read_string()
    {
        std::string text;
        try {
            for (;;) {
                source_.take_plain(text);
                int c = source_.get();
                if (c == end_of_input)
                    throw unterminated_string();
                if (c == '"')
                    return json_utf8::from_lenient(std::move(text));
                read_escape(text, take());  // c is a backslash
            }
        } catch (const unterminated_string&) {
            return std::string();
        }
    }

    int take()
    {
        int c = source_.get();
        if (c == end_of_input)
            throw unterminated_string();
        return c;
    }

    // The escape after a backslash.
    void read_escape(std::string& text, int c)
    {
        switch (c) {
        case 'b': text.push_back('\b'); return;
        case 'f': text.push_back('\f'); return;
        case 'n': text.push_back('\n'); return;
        case 'r': text.push_back('\r'); return;
        case 't': text.push_back('\t'); return;
        case 'u': break;
        default: text.push_back(static_cast<char>(c)); return;  // '"', '\\', '/' and any other
        }

        // A UTF-16 code unit, written as UTF-8; a surrogate pair makes one character, a
        // surrogate without its partner reads as U+FFFD.
        std::uint32_t unit = read_hex4();
        for (;;) {
            if (is_low_surrogate(unit)) {
                json_utf8::append(text, replacement_character);
                return;
            }
            if (!is_high_surrogate(unit)) {
                json_utf8::append(text, unit);
                return;
            }
            if (source_.peek() != '\\') {
                json_utf8::append(text, replacement_character);
                return;
            }
            source_.get();
            int e = take();
            if (e != 'u') {
                json_utf8::append(text, replacement_character);
                read_escape(text, e);
                return;
            }
            std::uint32_t low = read_hex4();
            if (is_low_surrogate(low)) {
                json_utf8::append(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                return;
            }
            json_utf8::append(text, replacement_character);
            unit = low;  // not a partner: read it on its own
        }
    }

    // Four hexadecimal digits; anything else is invalid data.
    std::uint32_t read_hex4()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            int c = take();
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                throw json_invalid_data_exception();
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    json_node_ptr read_number()
    {
        std::string run;
        while (is_number_char(source_.peek()))
            run.push_back(static_cast<char>(source_.get()));
        return std::make_shared<json_number_node>(parse_number(run));
    }

    json_node_ptr read_keyword()
    {
        char word[8];
        std::size_t length = 0;
        bool too_long = false;
        while (is_lower(source_.peek())) {
            char c = static_cast<char>(source_.get());
            if (length < sizeof word)
                word[length++] = c;
            else
                too_long = true;
        }
        if (source_.peek() == end_of_input || too_long)
            throw json_invalid_data_exception();
        std::string keyword(word, length);
        if (keyword == "true")
            return std::make_shared<json_bool_node>(true);
        if (keyword == "false")
            return std::make_shared<json_bool_node>(false);
        if (keyword == "null")
            return std::make_shared<json_null_node>();
        throw json_invalid_data_exception();
    }
};

}  // namespace

json_node_ptr json_load(const std::string& text)
{
    text_source source(text.data(), text.data() + text.size());
    return reader<text_source>(source).read_root();
}

json_node_ptr json_load(std::istream& input)
{
    stream_source source(input ? input.rdbuf() : nullptr);
    try {
        return reader<stream_source>(source).read_root();
    } catch (const std::ios_base::failure&) {
        // A read error (a folder opened as a file, a failing device) ends the input early.
        try {
            input.setstate(std::ios_base::badbit);
        } catch (const std::ios_base::failure&) {
            // the stream asks for exceptions: ours is the one to report
        }
        throw json_invalid_data_exception();
    }
}

json_node_ptr json_load_file(const std::string& path)
{
    std::ifstream file(path, std::ios::in | std::ios::binary);
    return json_load(file);  // a file that cannot be opened reads as empty input
}
