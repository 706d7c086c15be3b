#include "common/StringOutput.h"

StringOutputBuffer::int_type StringOutputBuffer::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof())) text_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

std::streamsize StringOutputBuffer::xsputn(const char* data, std::streamsize count)
{
    text_.append(data, static_cast<std::size_t>(count));
    return count;
}

std::string* StringOutput::TargetOf(std::ostream& output)
{
    auto* buffer = dynamic_cast<StringOutputBuffer*>(output.rdbuf());
    return buffer ? &buffer->Text() : nullptr;
}

// The base is built before the buffer it is given: it only keeps the pointer until
// the first write.
StringOutput::StringOutput(std::string& text) : std::ostream(nullptr), buffer_(text) { rdbuf(&buffer_); }
