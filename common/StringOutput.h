#pragma once
// An output stream over a string the caller owns: a reply written through it can be
// moved on afterwards, where a string stream would hand out a copy.
#include <ostream>
#include <streambuf>
#include <string>

class StringOutputBuffer : public std::streambuf {
public:
    explicit StringOutputBuffer(std::string& text) : text_(text) {}
    std::string& Text() { return text_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;

private:
    std::string& text_;
};

class StringOutput : public std::ostream {
public:
    // text outlives the stream; what is written is appended to it.
    explicit StringOutput(std::string& text);

    // The string behind a stream that writes into one, else null: a large reply that
    // is already a string can be moved there instead of written through.
    static std::string* TargetOf(std::ostream& output);

private:
    StringOutputBuffer buffer_;
};
