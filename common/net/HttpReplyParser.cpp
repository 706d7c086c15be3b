#include "common/net/HttpReplyParser.h"

#include <algorithm>
#include <cstring>

#include "common/Exception.h"

namespace Net {

namespace {
// A chunk-size line is a hex number and perhaps extensions; nothing sane needs more.
constexpr size_t CONSTANT_MaxChunkLine = 4096;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void Malformed(const std::string& what)
{
    throw WebException("Malformed reply from server: " + what);
}
}

HttpReplyParser::HttpReplyParser(bool headRequest, size_t maxBodySize)
    : headRequest_(headRequest), maxBodySize_(maxBodySize)
{
}

std::string HttpReplyParser::Header(const std::string& name) const
{
    const auto found = headers_.find(name);
    return found == headers_.end() ? std::string() : found->second;
}

size_t HttpReplyParser::Feed(const char* data, size_t size)
{
    const char* const begin = data;
    const char* const end = data + size;
    if (size > 0) sawBytes_ = true;
    while (data < end && state_ != State::Complete) {
        switch (state_) {
        case State::StatusLine:
            if (TakeLine(data, end, CONSTANT_MaxHeadSize - headSize_, "status line")) ParseStatusLine();
            break;
        case State::Headers:
            if (!TakeLine(data, end, CONSTANT_MaxHeadSize - headSize_, "header block")) break;
            if (line_.empty()) StartBody();
            else ParseHeaderLine();
            break;
        case State::Body: {
            const size_t take = static_cast<size_t>(std::min<unsigned long long>(remaining_, end - data));
            AppendBody(data, take);
            data += take;
            remaining_ -= take;
            if (remaining_ == 0) state_ = State::Complete;
            break;
        }
        case State::ChunkSize:
            if (TakeLine(data, end, CONSTANT_MaxChunkLine, "chunk size line")) ParseChunkSize();
            break;
        case State::ChunkData: {
            const size_t take = static_cast<size_t>(std::min<unsigned long long>(remaining_, end - data));
            AppendBody(data, take);
            data += take;
            remaining_ -= take;
            if (remaining_ == 0) {
                state_ = State::ChunkEnd;
                remaining_ = 2;
            }
            break;
        }
        case State::ChunkEnd:
            // Exactly CRLF after the data: anything else means the size was a lie.
            if (*data != (remaining_ == 2 ? '\r' : '\n')) Malformed("missing CRLF after chunk data");
            ++data;
            if (--remaining_ == 0) state_ = State::ChunkSize;
            break;
        case State::Trailers:
            if (!TakeLine(data, end, CONSTANT_MaxHeadSize - headSize_, "trailer block")) break;
            if (line_.empty()) state_ = State::Complete;
            line_.clear();  // trailers are read past, not kept
            break;
        case State::UntilClose:
            AppendBody(data, end - data);
            data = end;
            break;
        case State::Complete:
            break;
        }
    }
    return data - begin;
}

bool HttpReplyParser::TakeLine(const char*& data, const char* end, size_t limit, const char* what)
{
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', end - data));
    const char* stop = newline ? newline : end;
    const size_t length = stop - data;
    if (line_.size() + length + (newline ? 1 : 0) > limit) Malformed(std::string(what) + " too long");
    line_.append(data, length);
    data = newline ? newline + 1 : end;
    if (!newline) return false;
    if (state_ != State::ChunkSize) headSize_ += line_.size() + 1;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.find('\r') != std::string::npos) Malformed(std::string("bare CR in ") + what);
    return true;
}

void HttpReplyParser::ParseStatusLine()
{
    // "HTTP/1.1 200 OK": the version, a space, three digits, then nothing or a reason.
    const std::string& line = line_;
    if (line.size() < 12 || line.compare(0, 5, "HTTP/") != 0 || !IsDigit(line[5]) || line[6] != '.' ||
        !IsDigit(line[7]) || line[8] != ' ' || !IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11]) ||
        (line.size() > 12 && line[12] != ' '))
        Malformed("bad status line");
    statusCode_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (statusCode_ < 100) Malformed("bad status line");
    headers_.clear();
    lastHeader_.clear();
    line_.clear();
    state_ = State::Headers;
}

void HttpReplyParser::ParseHeaderLine()
{
    if (line_[0] == ' ' || line_[0] == '\t') {
        // An obsolete folded line continues the header before it.
        if (lastHeader_.empty()) Malformed("continuation line without a header");
        std::string& value = headers_[lastHeader_];
        value += ' ';
        value += Trim(line_);
        line_.clear();
        return;
    }
    const size_t colon = line_.find(':');
    if (colon == std::string::npos || colon == 0) Malformed("bad header line");
    std::string name = line_.substr(0, colon);
    if (name.find_first_of(" \t") != std::string::npos) Malformed("bad header line");
    std::string value = Trim(line_.substr(colon + 1));
    line_.clear();
    const auto found = headers_.find(name);
    // Two lengths that disagree leave the end of the body open to guessing.
    if (found != headers_.end() && Lower(name) == "content-length" && found->second != value)
        Malformed("conflicting content-length");
    headers_[name] = std::move(value);
    lastHeader_ = std::move(name);
}

void HttpReplyParser::StartBody()
{
    line_.clear();
    headSize_ = 0;
    if (statusCode_ < 200 && statusCode_ != 101) {
        // An interim reply (100 Continue and the like): the real one follows.
        state_ = State::StatusLine;
        return;
    }
    if (headRequest_ || statusCode_ == 204 || statusCode_ == 304 || statusCode_ < 200) {
        state_ = State::Complete;
        return;
    }
    const std::string coding = Lower(Header("transfer-encoding"));
    if (!coding.empty()) {
        // Chunked has to be the last coding; any other framing runs to the end.
        const size_t last = coding.find_last_not_of(" \t");
        const size_t at = coding.rfind("chunked");
        const bool chunked = at != std::string::npos && at + 7 == last + 1 &&
                             (at == 0 || coding[at - 1] == ',' || coding[at - 1] == ' ' || coding[at - 1] == '\t');
        state_ = chunked ? State::ChunkSize : State::UntilClose;
        return;
    }
    const auto length = headers_.find("content-length");
    if (length == headers_.end()) {
        state_ = State::UntilClose;
        return;
    }
    const std::string& text = length->second;
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        Malformed("bad content-length");
    remaining_ = std::stoull(text);
    if (remaining_ > maxBodySize_) throw WebException("Reply body too large: " + text + " bytes");
    state_ = remaining_ == 0 ? State::Complete : State::Body;
}

void HttpReplyParser::ParseChunkSize()
{
    const std::string text = Trim(line_.substr(0, line_.find(';')));
    line_.clear();
    if (text.empty()) Malformed("bad chunk size");
    unsigned long long size = 0;
    for (char c : text) {
        const int digit = HexValue(c);
        if (digit < 0) Malformed("bad chunk size");
        // Stops long before an overflow: no chunk may exceed the body limit.
        size = size * 16 + static_cast<unsigned>(digit);
        if (size > maxBodySize_) throw WebException("Reply body too large");
    }
    remaining_ = size;
    state_ = size == 0 ? State::Trailers : State::ChunkData;
}

void HttpReplyParser::AppendBody(const char* data, size_t size)
{
    if (size > maxBodySize_ - body_.size()) throw WebException("Reply body too large");
    body_.append(data, size);
}

void HttpReplyParser::EndOfStream()
{
    switch (state_) {
    case State::Complete:
        return;
    case State::UntilClose:
        state_ = State::Complete;
        return;
    case State::StatusLine:
        if (!sawBytes_) throw WebException("Empty reply from server");
        throw WebException("Connection closed in the reply's status line");
    case State::Headers:
        throw WebException("Connection closed in the reply's headers");
    case State::Body:
        throw WebException("transfer closed with " + std::to_string(remaining_) + " bytes remaining to read");
    default:
        throw WebException("transfer closed with outstanding read data remaining");
    }
}

}
