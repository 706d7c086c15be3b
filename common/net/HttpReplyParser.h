#pragma once
// Takes apart one HTTP/1.x reply as its bytes arrive, in pieces of any size: status line,
// headers, and the body by content-length, chunked transfer coding or up to the end of
// the connection. Every size is bounded; malformed input raises WebException.
#include <cstddef>
#include <string>

#include "common/net/WebResponseData.h"

namespace Net {

class HttpReplyParser {
public:
    static constexpr size_t CONSTANT_MaxHeadSize = 64 * 1024;           // status line and headers
    static constexpr size_t CONSTANT_MaxBodySize = 512ull * 1024 * 1024;  // package downloads fit

    // A reply to HEAD has no body whatever its headers announce.
    explicit HttpReplyParser(bool headRequest = false, size_t maxBodySize = CONSTANT_MaxBodySize);

    // Takes what it can of the bytes and returns how many it took; fewer than given only
    // once the reply is complete (the rest belongs to no reply of ours).
    size_t Feed(const char* data, size_t size);
    // The peer closed the connection: completes a reply that runs to the end, raises
    // WebException for one that is cut short.
    void EndOfStream();
    bool Complete() const { return state_ == State::Complete; }

    int StatusCode() const { return statusCode_; }
    // Every header of the final (non-1xx) reply; a repeated name keeps its last value.
    const HeaderMap& Headers() const { return headers_; }
    std::string Header(const std::string& name) const;
    std::string& Body() { return body_; }

private:
    enum class State { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, UntilClose, Complete };

    // Gathers one line ending in LF into line_; false while it is still incomplete.
    bool TakeLine(const char*& data, const char* end, size_t limit, const char* what);
    void ParseStatusLine();
    void ParseHeaderLine();
    void StartBody();
    void ParseChunkSize();
    void AppendBody(const char* data, size_t size);

    bool headRequest_;
    size_t maxBodySize_;
    State state_ = State::StatusLine;
    std::string line_;       // the line being gathered, without its line end
    size_t headSize_ = 0;    // bytes of the current head so far
    int statusCode_ = 0;
    HeaderMap headers_;
    std::string lastHeader_; // the name a folded continuation line belongs to
    std::string body_;
    unsigned long long remaining_ = 0;  // of the body or the current chunk
    bool sawBytes_ = false;
};

}
