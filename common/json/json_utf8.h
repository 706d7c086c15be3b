#pragma once
// UTF-8 as the JSON reader and writer agree on it. A byte that starts no well-formed
// sequence stands for the character of that byte (as in Latin-1): the writer escapes
// it as "\u00XX", so the reader takes it the same way, and a document reads back as
// it was saved.
#include <cstddef>
#include <string>

namespace json_utf8 {

// The length of the well-formed UTF-8 sequence at text[i] (a byte from 0x80 up), or 0.
std::size_t sequence_length(const std::string& text, std::size_t i);

// Appends the UTF-8 of code point cp.
void append(std::string& out, unsigned long cp);

// Text with every byte that starts no well-formed sequence replaced by the UTF-8 of
// its character; well-formed text is returned as it is.
std::string from_lenient(std::string text);

}  // namespace json_utf8
